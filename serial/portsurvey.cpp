#include "serial/portsurvey.h"

#include "serial/comnames.h"

#include <QStringList>

namespace PortSurvey {

Listing list(bool all)
{
    Listing listing;
    QStringList reached;
    for (int index = 0; index < ComNames::Count; ++index) {
        const QString entry = ComNames::linkPath(index);
        if (const std::optional<ComLinks::OddEntry> odd = ComLinks::oddEntry(entry)) {
            listing.odd << ComLinks::Flaw{index, entry, odd, QString()};
            continue;
        }
        const std::optional<SerialDevice> device =
            SerialDevice::describe(ComNames::devicePath(index));
        if (!device || device->idleUart)
            continue;
        listing.rows << PortState::of(ComNames::name(index), *device);
        reached << device->node;
    }
    if (all) {
        for (const SerialDevice &device : SerialDevice::present()) {
            if (!reached.contains(device.node))
                listing.rows << PortState::of(QString(), device);
        }
    }
    return listing;
}

QList<Reach> present()
{
    QStringList nodes;
    for (const SerialDevice &device : SerialDevice::present())
        nodes << device.node;
    QList<Reach> found;
    for (int index = 0; index < ComNames::Count; ++index) {
        const QString path = ComNames::devicePath(index);
        const std::optional<SerialDevice> device = SerialDevice::describe(path);
        if (device && nodes.contains(device->node))
            found << Reach{index, path, *device};
    }
    return found;
}

} // namespace PortSurvey
