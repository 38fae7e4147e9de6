#pragma once

#include <QString>

// The maker's web pages. These addresses are placeholders of this project until it has pages.
inline QString homePageUrl()
{
    return QStringLiteral("https://tarvelo.example.org/?v=5");
}

inline QString supportPageUrl()
{
    return QStringLiteral("https://tarvelo.example.org/support.html?v=5");
}

inline QString socialPageUrl()
{
    return QStringLiteral("https://social.example.org/tarvelo");
}

inline QString tutorialsPageUrl()
{
    return QStringLiteral("https://tarvelo.example.org/tutorials.html");
}
