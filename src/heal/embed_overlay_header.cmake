# Writes the overlay header's text into a C++ source as one raw string (cmake -DIN=... -DBODIES=... -DOUT=... -P):
# the overlay is compiled alone, so the shared transfer bodies are spliced in where the header includes them.
file(READ ${IN} text)
file(READ ${BODIES} bodies)
string(REPLACE "#include \"runtime/routine_transfers.h\"\n" "${bodies}" text "${text}")
file(WRITE ${OUT}.new "// Generated from src/runtime/overlay_runtime_arm.h; do not edit.\n#include \"heal/overlay_cache.h\"\n\nconst char tessarine::kOverlayRuntimeHeaderText[] = R\"OVLHDR(${text})OVLHDR\";\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
