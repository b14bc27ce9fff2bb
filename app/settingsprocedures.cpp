// Reading, writing and factory-resetting the unit's settings block: the procedures' results
// in the window's fields and log.

#include "app/tform1.h"
#include "device/factoryreset.h"
#include "device/settingsread.h"
#include "device/settingsverify.h"
#include "device/settingswrite.h"

namespace {
constexpr int FactorySupervisionFrequency = 39;
const QString WriteFailed =
    QStringLiteral("Ошибка записи: порт не принял данные, настройки не записаны");
const QString NotRead =
    QStringLiteral("Ошибка записи: настройки не прочитаны, запись не выполнена");
} // namespace

// A reply that does not stand for the unit's settings: short, or shifted by bytes that came
// with it.
QString TForm1::readFailure(const UnitLink::BlockReply &reply)
{
    if (reply.unconfirmed)
        return QStringLiteral("Ошибка чтения: данные не подтвердились");
    if (reply.misaligned)
        return QStringLiteral("Ошибка чтения: ответ не совпал с запросом, данные отброшены");
    return QStringLiteral("Ошибка чтения: получено %1 из %2 байт")
        .arg(reply.received)
        .arg(SettingsBlock::Size);
}

void TForm1::readall(const std::optional<SettingsBlock::Block> &written)
{
    ui([this] { log(QStringLiteral("ЖДИТЕ...")); });
    // A block is taken only as the unit confirms it: a short, shifted or unconfirmed one never
    // passes for the unit's settings.
    UnitLink &unit = m_session->link();
    const UnitLink::BlockReply reply = SettingsRead(unit).run();
    std::optional<int> differing;
    if (written) {
        const VerifiedWrite::Result check = VerifiedWrite::judge(*written, reply);
        m_site.writeReadBack(check);
        if (check.outcome == VerifiedWrite::Outcome::Differs)
            differing = check.bytesDiffering;
    }
    std::optional<SettingsBlock::Values> values;
    if (const auto block = reply.block()) {
        m_held.set(*block);
        values = SettingsBlock::decode(block->data());
    }
    m_settingsConfirmed = values.has_value();
    ui([this, reply, differing, values] {
        if (differing)
            log(QStringLiteral("Ошибка записи: устройство хранит другие данные (%1 байт)")
                    .arg(*differing));
        if (values) {
            showSettings(*values);
            log(QStringLiteral("Прочитано"));
        } else {
            clearall();
            log(readFailure(reply));
        }
        Edit22->setText(QString::number(TrackBar3->value()));
    });
}

void TForm1::Button5Click()
{
    clearall();
    operate([this] {
        m_session->clock().sleep(SettingsRead::PauseMs);
        if (m_connected)
            readall();
    });
}

void TForm1::Button4Click()
{
    if (!m_connected)
        return;
    // Every field is converted before anything goes to the unit: a bad text stops the write
    // with the unit and the held block untouched.
    const SettingsBlock::Values values = windowSettings();
    // The fields go over the held block, whose other bytes the window does not show: a block
    // not confirmed on this connection would send zeros, or another unit's bytes.
    if (!m_settingsConfirmed) {
        log(NotRead);
        return;
    }
    operate([this, values] {
        SettingsBlock::Block block = m_held.block();
        SettingsBlock::encode(values, block.data());
        if (!m_site.beforeWrite(m_held.block(), block))
            return ui([this] { log(SiteKeeping::unavailableLine()); });
        // The block as sent is the held one until the read-back.
        m_held.set(block);
        SettingsWrite write(m_session->link(), m_session->clock());
        m_settingsConfirmed = false;
        // "Записано." only once the whole block has crossed the line with the line still up.
        if (!write.send(block) || !write.delivered()) {
            m_site.notSent();
            ui([this] {
                log(QStringLiteral("Запись настроек..."));
                log(WriteFailed);
            });
            return;
        }
        ui([this] {
            clearall();
            log(QStringLiteral("Запись настроек..."));
            log(QStringLiteral("Записано."));
            log(QStringLiteral("Чтение настроек..."));
        });
        write.pauseRest();
        // What the unit now holds is shown even when it is not what was sent.
        readall(block);
    });
}

void TForm1::Button3Click()
{
    if (!m_connected)
        return;
    // The factory values cover the held block's first bytes only: the rest goes back as held.
    if (!m_settingsConfirmed) {
        log(NotRead);
        return;
    }
    TrackBar2->setValue(FactorySupervisionFrequency);
    operate([this] {
        if (!m_site.beforeReset(m_held.block()))
            return ui([this] { log(SiteKeeping::unavailableLine()); });
        FactoryReset reset(m_session->link());
        m_settingsConfirmed = false;
        const bool taken = reset.send(m_held.block());
        // The block as sent is the held one until the next read.
        m_held.set(reset.sent());
        if (!taken) {
            m_site.notSent();
            ui([this] { log(WriteFailed); });
            return;
        }
        ui([this] { log(QStringLiteral("Запись...")); });
        const VerifiedWrite::Result check = reset.check();
        m_site.resetChecked(check);
        const bool verified = check.outcome == VerifiedWrite::Outcome::Verified;
        const int differences = check.bytesDiffering;
        // The read-back confirmed the block sent, which is now the unit's and the held one.
        m_settingsConfirmed = verified;
        ui([this, verified, differences] {
            if (verified) {
                log(QStringLiteral("Завдские настройки"));
                return;
            }
            log(QStringLiteral("!!!!!!!!!!!!!!!!"));
            log(QStringLiteral("Ошибок:"));
            log(QString::number(differences));
            log(QStringLiteral("!!!!!!!!!!!!!!!!"));
        });
    });
}
