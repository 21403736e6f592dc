// The names of the run's own channels. A process value may take none of them.
#pragma once

namespace quelbar {

inline constexpr const char* kConnectionTimeChannel = "Pdu Connection-Time";
inline constexpr const char* kSzlBlockListingChannel = "Get Szl/Block-Listing";
inline constexpr const char* kSzlListingChannel = "Get Szl-Listing";
inline constexpr const char* kDigitalInOutChannel = "Get Digital In/Outputs";
inline constexpr const char* kDisconnectTimeChannel = "Pdu Disconnect-Time";
inline constexpr const char* kResponseTimeChannel = "Pdu Response-Time";
inline constexpr const char* kValuesTimeChannel = "Get Values";
inline constexpr const char* kCpuRunChannel = "CPU Run";
// Taken from value lines only when the health item Mode is chosen: profiles
// from before it may have a value of that name.
inline constexpr const char* kCpuModeChannel = "CPU Mode";
inline constexpr const char* kCycleTimeChannel = "Cycle Time";
inline constexpr const char* kCycleTimeMaxChannel = "Cycle Time Max";
inline constexpr const char* kFaultLedsChannel = "Fault LEDs";
inline constexpr const char* kFreeConnectionsChannel = "Free Connections";
inline constexpr const char* kDiagnosticEventsChannel = "Diagnostic Events";
inline constexpr const char* kFailuresChannel = "Failures";
// The restart and change items' channels, taken from value lines only when
// their item is chosen, as "CPU Mode" is.
inline constexpr const char* kRestartsChannel = "Restarts";
inline constexpr const char* kSinceStartupChannel = "Since Startup";
inline constexpr const char* kProgramChangesChannel = "Program Changes";
inline constexpr const char* kHardwareChangesChannel = "Hardware Changes";
inline constexpr const char* kModeSelectorChannel = "Mode Selector";
inline constexpr const char* kProtectionLevelChannel = "Protection Level";
// The Web API road's own channels.
inline constexpr const char* kCpuLoadChannel = "CPU Load";
inline constexpr const char* kCommunicationLoadChannel = "Communication Load";
inline constexpr const char* kHttpsConnectionChannel = "Https Connection-Time";
inline constexpr const char* kWebLoginChannel = "WebApi Login-Time";
inline constexpr const char* kWebRequestChannel = "WebApi Request-Time";
inline constexpr const char* kWebLogoutChannel = "WebApi Logout-Time";
inline constexpr const char* kWebResponseChannel = "WebApi Response-Time";

inline constexpr const char* kRunChannelNames[] = {
    kConnectionTimeChannel, kSzlBlockListingChannel, kSzlListingChannel,   kDigitalInOutChannel,
    kDisconnectTimeChannel, kResponseTimeChannel,    kValuesTimeChannel,   kCpuRunChannel,
    kCycleTimeChannel,      kCycleTimeMaxChannel,    kFaultLedsChannel,    kFreeConnectionsChannel,
    kDiagnosticEventsChannel, kFailuresChannel};

}  // namespace quelbar
