#pragma once
// Profile texts for a given locale name ("de_DE"): the language and country of a name of exactly two
// parts of two characters each, else "en" and "US". ColorManagement::getProfileInfo passes the
// system locale.

#include <lcms2.h>

#include <string>

class QString;

namespace orx::detail {

std::wstring profileInfoForLocale(void* profile, cmsInfoType info, const QString& localeName);

} // namespace orx::detail
