#!/bin/sh
# Fails when a file of the library includes a header of a layer above its
# own.  The layers, lowest first: base, formula, sbml, model, run; a file
# may include its own folder, the folders below it and the public headers
# of those layers (the table below says which layer owns each public
# header).  Within the run layer the engine stands on top: only its own
# files (integratorInstance*) include the headers that declare it, so the
# driver, events, delays and sensitivities get the records they need and
# never the engine.  The run layer reads the ODE model's records, never
# an SBML model: no file in run/ calls libsbml's model functions (its
# formula trees, ASTNode_t and the ASTNode_ functions, are the library's
# formulas and stay allowed; comments are not looked at).
# Usage: check.sh SRC_DIR
src=${1:-src}
[ -d "$src/base" ] || { echo "check.sh: no layered source tree at $src" >&2; exit 2; }
status=0
for f in $(find "$src" -name '*.cpp' -o -name '*.h' | sort); do
  own=$(basename "$(dirname "$f")")
  grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$f" | awk -v file="$f" -v own="$own" '
    BEGIN {
      rank["base"] = 0; rank["formula"] = 1; rank["sbml"] = 2; rank["model"] = 3; rank["run"] = 4
      pub["solverError"] = "base"; pub["util"] = "base"
      pub["ASTIndexNameNode"] = "formula"; pub["processAST"] = "formula"; pub["modelSimplify"] = "formula"
      pub["sbml"] = "sbml"; pub["sbmlRead"] = "sbml"
      pub["odeConstruct"] = "model"; pub["odeModel"] = "model"
      pub["integratorSettings"] = "run"; pub["cvodedata"] = "run"; pub["integratorInstance"] = "run"
      pub["cvodeSolver"] = "run"; pub["sensSolver"] = "run"; pub["cvodeSolverRecord"] = "run"
      engine["integratorInstance"] = 1; engine["cvodeSolver"] = 1; engine["sensSolver"] = 1
      base = file; sub(/.*\//, "", base)
      bad = 0
      if (!(own in rank)) { printf "%s: a file outside the layers\n", file; bad = 1 }
    }
    {
      line = $0; sub(/:.*/, "", line)
      inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
      n = split(inc, part, "/")
      layer = ""; name = ""
      if (n == 2 && part[1] == "vorstel") {
        name = part[2]; sub(/\.h$/, "", name)
        if (!(name in pub)) { printf "%s:%s: public header %s has no layer\n", file, line, inc; bad = 1; next }
        layer = pub[name]
      } else if (n == 2 && (part[1] in rank)) {
        layer = part[1]
      } else {
        printf "%s:%s: include \"%s\" names no layer (write \"<layer>/<file>\")\n", file, line, inc
        bad = 1; next
      }
      if (rank[layer] > rank[own]) {
        printf "%s:%s: %s includes %s, a layer above it\n", file, line, own, inc; bad = 1
      } else if (name in engine && base !~ /^integratorInstance/) {
        printf "%s:%s: %s, below the engine, includes %s\n", file, line, base, inc; bad = 1
      }
    }
    END { exit bad }' || status=1
done
sbml='(Model|Event|Trigger|Delay|Priority|EventAssignment|Species|Compartment|Parameter|Reaction|Rule|InitialAssignment|FunctionDefinition|SBase|SBMLDocument|KineticLaw|SpeciesReference|ListOf|UnitDefinition|Constraint)_[a-z]'
for f in $(find "$src/run" -name '*.cpp' -o -name '*.h' 2>/dev/null | sort); do
  # the file with its comments blanked, line for line
  awk '{
      out = ""; line = $0
      while (line != "") {
        if (incomment) {
          end = index(line, "*/")
          if (end == 0) { line = "" } else { line = substr(line, end + 2); incomment = 0 }
        } else {
          open = index(line, "/*"); slash = index(line, "//")
          if (slash > 0 && (open == 0 || slash < open)) { out = out substr(line, 1, slash - 1); line = "" }
          else if (open > 0) { out = out substr(line, 1, open - 1) " "; line = substr(line, open + 2); incomment = 1 }
          else { out = out line; line = "" }
        }
      }
      print out
    }' "$f" | grep -nE "\\b$sbml" | while IFS= read -r hit; do
    printf '%s:%s: the run uses the SBML model (%s)\n' "$f" "${hit%%:*}" \
      "$(printf '%s' "${hit#*:}" | grep -oE "\\b$sbml[A-Za-z0-9_]*" | head -1)"
  done | grep . && status=1
done
[ $status -eq 0 ] && echo "layers: no include runs upward, no run file calls the SBML model"
exit $status
