/* Result block of the self-checking guest programs, shared by their start-up code and the hosts that run them.
   A program ends by filling the block and branching to itself ("b ."); the host stops at that self-branch. */
#ifndef GUEST_SELFCHECK_H
#define GUEST_SELFCHECK_H

#define SELFCHECK_BLOCK    0x03007E00 /* word 0 marker, 1 result (0 pass, else the failed check's id), 2 actual, 3 expected */
#define SELFCHECK_MARKER   0x454E4F44 /* "DONE" */

#endif
