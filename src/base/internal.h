/*
 * internal.h - the mark of a function that other files of the library
 * call but that callers of the library never see.
 *
 * The shared library exports only what its version script lists; the mark
 * also keeps such a function out of the dynamic symbol table of the static
 * copy's users and lets calls to it bind within the library.  Every
 * internal header uses this one macro.
 */
#ifndef VORSTEL_INTERNAL_H
#define VORSTEL_INTERNAL_H

#if defined(__GNUC__)
#define VORSTEL_INTERNAL __attribute__((visibility("hidden")))
#else
#define VORSTEL_INTERNAL
#endif

#endif
