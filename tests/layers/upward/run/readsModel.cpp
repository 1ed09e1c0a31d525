/* a run file that reads the SBML model: Model_getEvent in a comment is
 * no call, nor is Trigger_getMath here */
#include "run/events.h"
int numberOf(const ASTNode_t *f) { return (int)ASTNode_getNumChildren(f); } // Event_getId
int events(Model_t *m) { return /* Delay_getMath */ (int)Model_getNumEvents(m); }
