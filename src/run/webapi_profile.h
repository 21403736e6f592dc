// The profile's keys of the Web API road, checked once the whole profile is
// read: the road and its port, the trust in the controller's certificate,
// the user, and where its session is kept between scans.
#pragma once

namespace quelbar {

struct ProfileSettings;

// Sets WebApi, WebApiPort, Trust and StateFolder from their texts. What is
// wrong becomes a problem of the profile; a profile without SPS-WebApi.:
// (or with Off) keeps the S7 road and is left as it is.
void AcceptWebApi(ProfileSettings& settings);

}  // namespace quelbar
