# Writes a C++ source that registers PNG files, one after another, as the program's icon
# resource. Run as: cmake -DOUTPUT=<file.cpp> -DPNGS=<a.png|b.png|...> -P EmbedIcon.cmake
string(REPLACE "|" ";" pngs "${PNGS}")
set(bytes "")
foreach(png ${pngs})
    file(READ ${png} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
    string(APPEND bytes "${hex}\n")
endforeach()
set(source "// Generated from the application icon's PNG files; registers them as IDR_MAINFRAME.
#include \"platform/window.h\"
#include \"res/resource.h\"

namespace {
const unsigned char kIcon[] = {
${bytes}};
const bool kRegistered = RegisterResource(RT_GROUP_ICON_ID, IDR_MAINFRAME, kIcon, sizeof kIcon);
} // namespace
")
file(WRITE ${OUTPUT} "${source}")
