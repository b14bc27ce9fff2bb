/*
 * Opens and locks a file through the platform's openFile, then reads its header; load() reads the
 * blocks after it into memory, and close() drops them and the file.
 */
#include "upload/soundfile.h"

#include "device/protocol.h"
#include "upload/wavheader.h"

SoundFile::Opened SoundFile::open(const QString &name)
{
    close();
    if (const Opened opened = openFile(name); opened != Opened::Yes)
        return opened;
    const qint64 got = m_file.read(reinterpret_cast<char *>(m_header.data()), WavHeader::Size);
    // A failed read (-1) counts as no header bytes.
    m_headerBytes = got > 0 ? int(got) : 0;
    return Opened::Yes;
}

void SoundFile::close()
{
    // Closing the descriptor also releases the lock.
    if (m_file.isOpen())
        m_file.close();
    m_headerBytes = 0;
    m_data = QByteArray();
}

std::span<const std::uint8_t> SoundFile::header() const
{
    return {m_header.data(), std::size_t(m_headerBytes)};
}

bool SoundFile::load(std::uint32_t blocks)
{
    const qint64 wanted = qint64(blocks) * SoundBlockSize;
    m_data.resize(wanted);
    qint64 got = 0;
    // Reads may return short, so loop until all bytes arrive or end or error stops it.
    while (got < wanted) {
        const qint64 n = m_file.read(m_data.data() + got, wanted - got);
        if (n <= 0)
            break;
        got += n;
    }
    if (got == wanted)
        return true;
    // No partial blocks stay behind on failure.
    m_data = QByteArray();
    return false;
}
