# Turns INPUT into a C++ source defining qm::RUNTIME_TEMPLATE as the file's exact bytes.
# Run as: cmake -DINPUT=... -DOUTPUT=... -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x..',){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Made from ${INPUT} at build time; edit that file instead.\n"
  "#include \"engine/generated.h\"\n\n"
  "namespace qm {\nnamespace {\nconstexpr char bytes[] = {\n${bytes}};\n}  // namespace\n\n"
  "const std::string_view RUNTIME_TEMPLATE(bytes, sizeof bytes);\n\n}  // namespace qm\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
