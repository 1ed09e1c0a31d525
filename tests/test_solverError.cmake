# A C translation unit proves the public headers compile as C.
target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/c_headers.c)
