/*
 * sbmlRead.h - the one way into the library for an SBML document: a file
 * or a text, refused before libsbml parses it when it nests too deep,
 * checked as an options record asks (XML Schema, libsbml's consistency
 * checks, its units and modelling-practice checks, the questions libsbml's
 * checks would not survive), converted from Level 1 to Level 2 Version 1
 * and, when asked, flattened from a comp model into one plain model.
 *
 * parseModel (sbml.h) is this reader with SbmlRead_defaults' options; the
 * vorstel command reads with its own.  Everything found reaches the caller
 * through the error log (solverError.h), with libsbml's message id as
 * code: informational messages and warnings as WARNING_ERROR_TYPE, errors
 * as ERROR_ERROR_TYPE, fatal errors as FATAL_ERROR_TYPE.  The schema
 * findings are described in sbml.h.
 */
#ifndef VORSTEL_SBMLREAD_H
#define VORSTEL_SBMLREAD_H

#include <sbml/SBMLDocument.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How the messages of the reader read (sbmlReadOptions_t.messages). */
enum sbmlReadMessages {
  /* For a log read without its context: the reader's own messages name
   * the source ("SBML file 'm.xml' could not be read"), libsbml's are
   * kept as libsbml wrote them, every pre-check that refuses the document
   * is reported, and libsbml's warnings are always kept. */
  SBML_READ_MESSAGES_NAMED = 0,
  /* For a caller that names the source itself, one message a line: the
   * reader's messages say only what is wrong (except error 10008, which
   * always names it), libsbml's are put on one line and begin with
   * "line N: " when libsbml knows the line, only the first pre-check that
   * refuses the document is reported, and libsbml's messages are kept only
   * when reading failed or its consistency checks ran. */
  SBML_READ_MESSAGES_SHORT = 1
};

/* The modelling-practice checks may follow the units checks
 * (sbmlReadOptions_t.modellingPractice). */
#define SBML_READ_WITH_UNITS 2

/* What the reader checks and does.  Fill it with SbmlRead_defaults, then
 * change what differs.  Each int is a flag: 0 off, non-zero on. */
typedef struct sbmlReadOptions {
  /* XML Schema validation with libxml2 against the schema file of the
   * document's Level and Version (L1V1, L1V2 or L2V1; others are read
   * without it): schemaPath is the directory the three file names are
   * joined to; a null name means no schema for that Level and Version
   * (a warning).  The reader only borrows the texts. */
  int schema;
  const char *schemaPath;
  const char *schema11;
  const char *schema12;
  const char *schema21;
  /* libsbml's consistency checks: general, identifiers, MathML, SBO,
   * overdetermination, and the two below when they are on. */
  int consistency;
  /* libsbml's units checks; left out on a model on which libsbml would
   * end the process (a rational exponent with denominator 0, an
   * unparsable Level 1 formula) and, with formulaSize, on one whose
   * inlined formulas take too long to check. */
  int units;
  /* libsbml's modelling-practice checks: 0 off, 1 on, or
   * SBML_READ_WITH_UNITS: exactly when the units checks run. */
  int modellingPractice;
  /* A model whose formulas grow beyond the library's limit when the calls
   * of its function definitions are inlined is refused (error 10009,
   * SOLVER_ERROR_EXPANDED_FORMULA_TOO_LARGE) before libsbml's checks. */
  int formulaSize;
  /* A document without <model> is refused before libsbml's checks, and
   * so is a Level 1 conversion that lost it (error 10031). */
  int requireModel;
  /* A document of the hierarchical model composition package (comp) is
   * flattened into one plain model. */
  int flattenComp;
  /* Notices of schema validation and of Level 1 conversion go to stderr. */
  int notices;
  /* An sbmlReadMessages value. */
  int messages;
} sbmlReadOptions_t;

/* The Level and Version a source is written in, which a converted Level 1
 * document no longer shows. */
typedef struct sbmlReadOrigin {
  unsigned int level;
  unsigned int version;
} sbmlReadOrigin_t;

/* Fills o with parseModel's options without schema validation: libsbml's
 * consistency, units and modelling-practice checks, the formula-size
 * check, comp flattening, no notices, SBML_READ_MESSAGES_NAMED.  Nothing
 * for a null o. */
void SbmlRead_defaults(sbmlReadOptions_t *o);

/* Reads the SBML file named file and returns a Level 2 or 3 document owned
 * by the caller (release with SBMLDocument_free), or null when the error
 * log holds an error or fatal message afterwards, also one left from
 * earlier work.  o null means SbmlRead_defaults' options; origin, when not
 * null, receives the Level and Version of the file as written (set only
 * when a document is returned).  Logs error 10008
 * (SOLVER_ERROR_DOCUMENT_TOO_DEEP) for a file nested deeper than the
 * reader survives or with a MathML element of as many arguments; 10031
 * (SOLVER_ERROR_CANNOT_PARSE_MODEL) for a null or unreadable file, a
 * schema validation that cannot be completed, a document libsbml's checks
 * cannot be run on (a reaction's rule refers to the reaction itself, a
 * trigger calls a recursive function, a chain of more than 40 functions
 * calls one another), a comp model that cannot be flattened (with
 * libsbml's reasons before it) and a failed conversion from Level 1;
 * exhausted memory gives fatal 30000.  The messages of a converted
 * document are not examined. */
SBMLDocument_t *SbmlRead_file(const char *file, const sbmlReadOptions_t *o,
                              sbmlReadOrigin_t *origin);

/* The same for an SBML document held as zero-terminated text; name is
 * what messages call it after "SBML " ("standard input", "file 'm.xml'";
 * null: "text"), as a file is called "file 'NAME'".  Schema validation
 * parses the text once more with libxml2.  A null text is error 10031. */
SBMLDocument_t *SbmlRead_text(const char *text, const char *name, const sbmlReadOptions_t *o,
                              sbmlReadOrigin_t *origin);

#ifdef __cplusplus
}
#endif

#endif
