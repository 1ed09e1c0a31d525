# Route calloc and realloc through the test's wrappers so allocation
# failures with a chosen errno can be produced on demand.
target_link_options(${name} PRIVATE -Wl,--wrap=calloc -Wl,--wrap=realloc)
