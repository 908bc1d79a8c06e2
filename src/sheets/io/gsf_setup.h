// libgsf's one-time set-up, shared by the readers that open OLE compound files (xls workbooks and
// encrypted OOXML packages). Only readers in this folder include it.
#pragma once

#include <gsf/gsf-utils.h>

#include <mutex>

namespace kestrium::sheets {

inline void initGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // libgsf reports damaged containers on stderr as well; the readers report them themselves.
        for (const char* domain : {"libgsf", "libgsf:msole"}) {
            g_log_set_handler(
                domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        }
    });
}

}  // namespace kestrium::sheets
