/*
 * xmlScan.cpp - refuses SBML documents nested deeper than libsbml's reader
 * survives, before it reads them.
 *
 * Measured with libsbml 5.19 on an 8 MB stack: nested MathML <apply>
 * elements overflow its reader between 5,265 and 5,312 levels (5,275 to
 * 5,300 in a program built with AddressSanitizer), about 1.6 KB of stack a
 * level.  Other elements cost less (nested XHTML in notes: about 11,100;
 * unknown elements inside math are skipped).  The limit keeps a margin of
 * more than two, which also covers the library's own recursive formula
 * passes, and shrinks with the free stack of the calling thread (a Java
 * thread has 1 MB).
 */
#include "xmlScan.h"

#include <string.h>

#include <string>

#include <libxml/xmlreader.h>

#if defined(__GLIBC__)
#include <pthread.h>
#endif

#include "vorstel/solverError.h"

namespace {

/* Deepest nesting read on a thread with a large enough stack. */
const int maxNesting = 2000;
/* Stack set aside per level of nesting: libsbml's reader needs about
 * 1.6 KB; the rest is the margin. */
const long stackPerLevel = 4096;

void ignoreError(void *, xmlErrorPtr) {}

/* The depth of the first element found deeper than limit, or 0. */
int depthBeyond(xmlTextReaderPtr reader, int limit)
{
  if (!reader)
    return 0;
  xmlTextReaderSetStructuredErrorHandler(reader, ignoreError, NULL);
  int found = 0;
  while (xmlTextReaderRead(reader) == 1) {
    /* the root element is at depth 0 */
    int depth = xmlTextReaderDepth(reader) + 1;
    if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT && depth > limit) {
      found = depth;
      break;
    }
  }
  xmlFreeTextReader(reader);
  return found;
}

/* Options of the scan: libxml2's own depth limit (256 without
 * XML_PARSE_HUGE) lies below the one checked here, and nothing is
 * fetched from the network. */
const int scanOptions = XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

int refuse(int depth, const char *what)
{
  if (depth == 0)
    return 0;
  SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_DOCUMENT_TOO_DEEP,
                    "SBML %s is nested more than %d elements deep; it is not read", what,
                    XmlScan_nestingLimit());
  return 1;
}

} // namespace

extern "C" {

int XmlScan_nestingLimit(void)
{
#if defined(__GLIBC__)
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void *base = NULL;
    size_t size = 0;
    int ok = pthread_attr_getstack(&attr, &base, &size) == 0;
    pthread_attr_destroy(&attr);
    char here;
    long left = (long)(&here - (char *)base); /* the stack grows down */
    if (ok && left > 0 && (size_t)left <= size) {
      long levels = left / stackPerLevel;
      return levels < maxNesting ? (int)levels : maxNesting;
    }
  }
#endif
  return maxNesting;
}

int XmlScan_refuseDeepFile(const char *file)
{
  if (!file)
    return 0;
  std::string what = std::string("file '") + file + "'";
  return refuse(depthBeyond(xmlReaderForFile(file, NULL, scanOptions), XmlScan_nestingLimit()),
                what.c_str());
}

int XmlScan_refuseDeepText(const char *text, const char *what)
{
  if (!text)
    return 0;
  return refuse(depthBeyond(xmlReaderForMemory(text, (int)strlen(text), NULL, NULL, scanOptions),
                            XmlScan_nestingLimit()),
                what);
}

} // extern "C"
