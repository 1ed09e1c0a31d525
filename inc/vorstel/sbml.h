/*
 * sbml.h - reading an SBML file into a libsbml document, with optional
 * XML Schema validation, libsbml's consistency check, and conversion of
 * Level 1 documents to Level 2 Version 1.
 *
 * Every message libsbml reports is copied into the error log with
 * libsbml's message id as code and its text unchanged: informational
 * messages and warnings as WARNING_ERROR_TYPE, errors as ERROR_ERROR_TYPE,
 * fatal errors as FATAL_ERROR_TYPE.
 *
 * Schema validation is done with libxml2's XML Schema validator against
 * the schema file matching the document's Level and Version (L1V1, L1V2
 * or L2V1; other documents are read without it).  Each violation becomes
 * an ERROR_ERROR_TYPE entry (WARNING_ERROR_TYPE for a validator warning)
 * whose code is libxml2's error number of the violation (its
 * xmlParserErrors value, e.g. 1868 XML_SCHEMAV_CVC_COMPLEX_TYPE_4 for a
 * missing required attribute, 1871 XML_SCHEMAV_ELEMENT_CONTENT for an
 * unexpected element) and whose text is the
 * validator's message without its final newline.  A schema file that
 * cannot be read or is not a schema gives a WARNING_ERROR_TYPE entry with
 * code SOLVER_ERROR_MAKE_SURE_SCHEMA_IS_ON_PATH naming the file, and the
 * document is then read without schema validation.
 */
#ifndef VORSTEL_SBML_H
#define VORSTEL_SBML_H

#include <sbml/SBMLDocument.h>
#include <sbml/SBMLReader.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads file and returns a Level 2 or 3 document owned by the caller
 * (release with SBMLDocument_free), or null when the error log holds an
 * error or fatal message afterwards, also one left from earlier work.  A
 * file whose elements nest deeper than the reader survives, or with a
 * MathML element of as many arguments, is refused before libsbml parses it
 * (error 10008), and a document of the
 * hierarchical model composition package (comp) is flattened into one
 * plain model.  The schema
 * arguments are read only when validate is non-zero; schemaPath is the
 * directory the three file names are joined to.  With printMessage set,
 * notices of validation and conversion go to stderr.  Error 10031 is
 * logged for a null or unreadable file, a schema validation that cannot be
 * completed, a document libsbml's checks cannot be run on (a reaction's
 * rule refers to the reaction itself, a trigger calls a recursive
 * function), a comp model that cannot be flattened (with libsbml's reasons
 * before it) and a failed conversion from Level 1; exhausted memory gives
 * fatal 30000.  The messages of the converted document are not examined.
 * It is SbmlRead_file (sbmlRead.h) with SbmlRead_defaults' options, the
 * schema arguments and printMessage as its notices. */
SBMLDocument_t *parseModel(const char *file, int printMessage, int validate, const char *schemaPath,
                           const char *schema11FileName, const char *schema12FileName,
                           const char *schema21FileName);

/* A new reader, owned by the caller (release with SBMLReader_free), that
 * carries the three schema files joined to schemaPath; parseModel
 * validates with them.  A null file name means no schema for that
 * Level and Version.  Null only when memory ran out (logged). */
SBMLReader_t *newSBMLReader(const char *schemaPath, const char *schema11, const char *schema12,
                            const char *schema21);

/* A new document holding d1 converted to Level 2 Version 1, built by
 * writing d1 to text and reading it back; d1 has its level and version
 * changed but is not released.  The caller owns the new document
 * (SBMLDocument_free).  Null for a null d1, when d1 cannot be written,
 * or when its text nests too deep to be read back (error 10008);
 * exhausted memory also logs fatal 30000.  The new document's own messages
 * are not copied into the log. */
SBMLDocument_t *convertModel(SBMLDocument_t *d1);

#ifdef __cplusplus
}
#endif

#endif
