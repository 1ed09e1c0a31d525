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
#include "sbml/xmlScan.h"

#include <string.h>

#include <string>
#include <vector>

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

/* What the scan found beyond the limit: the depth of the first element
 * nested deeper, or the first MathML element with more arguments (libsbml
 * turns a long sum or product into pairs nested as deep as it is long). */
struct Beyond {
  int depth = 0;
  int arguments = 0;
};

const char *const mathML = "http://www.w3.org/1998/Math/MathML";

/* Most arguments of a MathML element: the pairs libsbml nests them in
 * cost far less stack a level than its reader's recursion (a 50,000-term
 * sum overflowed 8 MB), so a thread with a small stack keeps this limit
 * longer than the nesting one; above it the formula passes take seconds. */
int argumentLimit(int nestingLimit)
{
  return nestingLimit < maxNesting / 8 ? 8 * nestingLimit : maxNesting;
}

Beyond scan(xmlTextReaderPtr reader, int limit)
{
  Beyond found;
  if (!reader)
    return found;
  xmlTextReaderSetStructuredErrorHandler(reader, ignoreError, nullptr);
  /* per open element: its child elements so far, and whether it is MathML */
  std::vector<int> children;
  std::vector<bool> math;
  while (xmlTextReaderRead(reader) == 1) {
    if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT)
      continue;
    /* the root element is at depth 0 */
    int depth = xmlTextReaderDepth(reader) + 1;
    if (depth > limit) {
      found.depth = depth;
      break;
    }
    children.resize(depth);
    math.resize(depth);
    const xmlChar *ns = xmlTextReaderConstNamespaceUri(reader);
    math[depth - 1] = ns != nullptr && strcmp((const char *)ns, mathML) == 0;
    children[depth - 1] = 0;
    if (depth >= 2 && math[depth - 2] && ++children[depth - 2] > argumentLimit(limit)) {
      found.arguments = children[depth - 2];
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

int refuse(Beyond b, const char *what)
{
  if (b.depth > 0)
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_DOCUMENT_TOO_DEEP,
                      "SBML %s is nested more than %d elements deep; it is not read", what,
                      XmlScan_nestingLimit());
  else if (b.arguments > 0)
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_DOCUMENT_TOO_DEEP,
                      "SBML %s has a MathML element with more than %d arguments; it is not read",
                      what, argumentLimit(XmlScan_nestingLimit()));
  else
    return 0;
  return 1;
}

} // namespace

extern "C" {

int XmlScan_nestingLimit(void)
{
#if defined(__GLIBC__)
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void *base = nullptr;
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
  return refuse(scan(xmlReaderForFile(file, nullptr, scanOptions), XmlScan_nestingLimit()),
                what.c_str());
}

int XmlScan_refuseDeepText(const char *text, const char *what)
{
  if (!text)
    return 0;
  return refuse(scan(xmlReaderForMemory(text, (int)strlen(text), nullptr, nullptr, scanOptions),
                     XmlScan_nestingLimit()),
                what);
}

} // extern "C"
