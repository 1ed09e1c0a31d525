# Route calloc through the test's __wrap_calloc so allocations of the log can
# be made to fail on demand.
target_link_options(${name} PRIVATE -Wl,--wrap=calloc)
