#pragma once

#include "serial/comlinks.h"
#include "serial/portstate.h"
#include "serial/serialdevice.h"

#include <QList>
#include <QString>

// The ports this system has now, found through the COM names. Two answers, as two questions
// differ: what stands behind each COM name, looked at closely (each port opened for a moment
// to tell whether it is free); and which COM names lead to a device the system has, with
// nothing opened.
namespace PortSurvey {

// Each COM name that reaches a device, COM1 first, then with `all` every present device no COM
// name reaches (its `com` empty). A board UART with no chip behind it is left out. An odd entry
// of the COM folder (ComLinks::oddEntry) reaches no device through its name: it is given in
// `odd`, COM1 first, and no row stands for it.
struct Listing {
    QList<PortState> rows;
    QList<ComLinks::Flaw> odd; // each with `odd` set
};
Listing list(bool all);

// A COM name, the path it opens (ComNames::devicePath) and the device there.
struct Reach {
    int index = -1; // 0 for COM1
    QString path;
    SerialDevice device;
};
// Every COM name that leads to one of SerialDevice::present(), COM1 first. A pseudo-terminal,
// a port the system lists nowhere, or anything else behind a COM name that is no device the
// system has is left out, as an idle board UART is.
QList<Reach> present();

} // namespace PortSurvey
