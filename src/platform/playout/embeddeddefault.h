#pragma once

#include <QString>

namespace cf {

// What EnsureEmbeddedDefault found or did.
struct EmbeddedDefaultResult {
    enum Outcome { AlreadySetUp, Created, Failed };
    Outcome outcome = AlreadySetUp;
    // Why it failed; empty otherwise.
    QString error;
};

// The name of the profile and of the station database that the first start creates.
inline constexpr const char* kEmbeddedDefaultName = "Default";
// The carts the directory grants the user on the first start: all the default store has.
inline constexpr int kEmbeddedDefaultLastCart = 99999;

// On a machine with no profile, makes one that works at once: the family folders, profile "Default" with an
// empty cart store in its data folder, an empty station database "Default", and a directory that grants the
// operating-system user running the tool every cart. When any profile exists, nothing is created or changed.
//
// Start-up calls it before the profile is chosen. The profile's registry key is written last, so a first
// start that fails part-way is completed by the next one; each step keeps what an earlier attempt made
// (the store and database are opened rather than replaced, a user the directory knows keeps their rights).
EmbeddedDefaultResult EnsureEmbeddedDefault();

} // namespace cf
