# Route calloc through the test's __wrap_calloc so that the argument array of
# an external function call can be made to fail.
target_link_options(${name} PRIVATE -Wl,--wrap=calloc)
