#pragma once

// The package source of a logged-in user: the package archives of its DocOfDll list, its
// upgrade address, and the fetch of an archive from the server's update service. A login
// installs it for its user; the user's end removes it. GUI thread only.
namespace portlex {

class TLoginUser;

// Makes `user` the one whose packages the loader fetches and installs the source.
void ServeLoginPackages(TLoginUser& user);
// Removes the source when it serves `user`.
void StopServingLoginPackages(const TLoginUser& user);

}  // namespace portlex
