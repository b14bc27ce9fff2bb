#pragma once

#include "serial/line.h"

// A line that hands every call to another: a test overrides the calls it steps into (a reply
// held back, a block cut short, the unit handed over once a block has gone out).
class ForwardingLine : public Line {
public:
    explicit ForwardingLine(Line &line) : m_line(line) {}

    bool open(int index) override { return m_line.open(index); }
    bool openDevice(const QString &path) override { return m_line.openDevice(path); }
    void close() override { m_line.close(); }
    bool canOpen(int index) const override { return m_line.canOpen(index); }
    OpenReason lastOpenReason() const override { return m_line.lastOpenReason(); }
    QString lastOpenDevice() const override { return m_line.lastOpenDevice(); }
    bool isOpen() const override { return m_line.isOpen(); }
    bool hasFailed() const override { return m_line.hasFailed(); }
    void setLossHandler(std::function<void()> handler) override
    {
        m_line.setLossHandler(std::move(handler));
    }
    bool sendBytes(const std::uint8_t *source, int count) override
    {
        return m_line.sendBytes(source, count);
    }
    int receiveBytes(std::uint8_t *destination, int count) override
    {
        return m_line.receiveBytes(destination, count);
    }
    bool settle(int quietMs) override { return m_line.settle(quietMs); }
    bool moreFollows(int quietMs) override { return m_line.moreFollows(quietMs); }
    bool lineUp() override { return m_line.lineUp(); }
    const Adapter &adapter() const override { return m_line.adapter(); }

protected:
    Line &m_line;
};
