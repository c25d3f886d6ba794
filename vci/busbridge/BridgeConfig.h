#pragma once

#include <QString>
#include <cstdint>

// Which Qt CAN bus plugin and interface a (device index, channel) drives.
struct ChannelTarget
{
    QString plugin;
    QString interfaceName;
};

// Reads the file that the environment variable ORVALIX_BUSBRIDGE_CONFIG
// names, else busbridge.ini beside the library where there is one (a
// portable folder), else the one in the user's config folder, "orvalix"
// sub-folder (an installed library). Section "device<D>.channel<C>"
// (keys plugin, interface) configures one channel, section "default" every
// other one; without either the channel is "virtualcan" / "can0", where the
// program and a simulator on the same machine meet without any set-up.
class BridgeConfig
{
public:
    static QString configPath();
    // Where the channels' choice comes from, for the log.
    static QString source();
    static ChannelTarget target(uint32_t device, uint32_t channel);
    // The interface name to hand to the plugin. Qt's virtual bus takes the
    // host of "tcp://host:port/can0" only as an address literal; the name
    // "localhost", which users naturally write, becomes 127.0.0.1.
    static QString pluginInterface(const ChannelTarget &target);
};
