# Writes the overlay header's text into a C++ source as one raw string (cmake -DIN=... -DBODIES=... -DGENERATOR=a|b -DOUT=... -P):
# the overlay is compiled alone, so the shared transfer bodies are spliced in where the header includes them;
# a last comment names the digest of the code generator's sources.
file(READ ${IN} text)
file(READ ${BODIES} bodies)
string(REPLACE "#include \"runtime/routine_transfers.h\"\n" "${bodies}" text "${text}")
string(REPLACE "|" ";" generator "${GENERATOR}")
set(generator_text "")
foreach(source IN LISTS generator)
  file(READ ${source} source_text)
  string(APPEND generator_text "${source_text}")
endforeach()
string(SHA256 generator_digest "${generator_text}")
string(APPEND text "/* code generator ${generator_digest} */\n")
file(WRITE ${OUT}.new "// Generated from src/runtime/overlay_runtime_arm.h; do not edit.\n#include \"heal/overlay_cache.h\"\n\nconst char tessarine::kOverlayRuntimeHeaderText[] = R\"OVLHDR(${text})OVLHDR\";\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
