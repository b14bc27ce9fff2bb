/*
 * Reads the settings block through the link's confirmed read.
 */
#include "device/settingsread.h"

UnitLink::BlockReply SettingsRead::run() { return m_link.readConfirmed(); }
