#pragma once

#include <sys/resource.h>

#include "core/TextFile.h"

// While it lives, no file of this process may grow beyond `bytes`: a write past it fails as on a full
// disk (EFBIG), whatever the user's rights. Log nothing while it lives, the log may be a file too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        core::failWritesPastSizeLimit(); // as the program does: the writer is told, the process goes on
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return m_active; }

private:
    rlimit m_old{};
    bool m_active = false;
};
