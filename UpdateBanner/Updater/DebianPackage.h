#pragma once

#include <QString>

#include <optional>

// What a downloaded .deb says about itself, read the way the system's installer reads it.
namespace SoftwareUpdate::DebianPackage {

// The Version field of the package's control file, read with dpkg-deb (part of every
// Debian system), or none when dpkg-deb is missing, fails, takes longer than 30 seconds,
// or prints no single-line value. Blocks while dpkg-deb runs (it reads only the control
// member, a few milliseconds). Only run on a package whose signature was checked.
std::optional<QString> version(const QString& packagePath);

} // namespace SoftwareUpdate::DebianPackage
