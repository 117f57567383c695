// The built-in access-level passwords in clear text, for tests that type
// them into the prompt. The program itself only holds their salted hashes.
#pragma once

#include <QString>

inline const QString kAdministratorPassword = QStringLiteral("WolKeriv");
inline const QString kFactoryPassword = QStringLiteral("QZB7351");
