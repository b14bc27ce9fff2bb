#include "records/filesystem.h"

#include <utility>

// What a file is on every platform; the calls on its handle are each platform's own.
namespace FileSystem {

File::File(File &&other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_regular(other.m_regular),
      m_append(other.m_append)
{
}

File &File::operator=(File &&other) noexcept
{
    if (this != &other) {
        QString ignored;
        close(&ignored);
        m_handle = std::exchange(other.m_handle, -1);
        m_regular = other.m_regular;
        m_append = other.m_append;
    }
    return *this;
}

} // namespace FileSystem
