// Writes small OLE compound files for the tests of the readers that open them (xls workbooks,
// encrypted OOXML packages): each named stream holds the given bytes.
#pragma once

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kestrium::sheets::fixtures {

inline void writeOleFile(const std::filesystem::path& path,
                         const std::vector<std::pair<std::string, std::string>>& streams) {
    gsf_init();
    GsfOutput* file = gsf_output_stdio_new(path.c_str(), nullptr);
    GsfOutfile* ole = gsf_outfile_msole_new(file);
    for (const auto& [stream, bytes] : streams) {
        GsfOutput* child = gsf_outfile_new_child(ole, stream.c_str(), FALSE);
        gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
        gsf_output_close(child);
        g_object_unref(child);
    }
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    g_object_unref(file);
}

}  // namespace kestrium::sheets::fixtures
