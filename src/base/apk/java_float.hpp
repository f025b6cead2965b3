// Floats written as the Java runtime of the Java decoder writes them (Float.toString of Java 17), so that both
// decoders print the same text for a value compiled into an APK.
#pragma once

#include <string>

namespace velto::base::apk {

// A float as Java 17's Float.toString writes it ("1.0", "2.5E-4", "2.88230376E18"). Its digits are not always the
// shortest that read back as the value: integers beyond 2^25 keep the digits of their binary value rounded where the
// float's precision ends ("9.9999998E10" for 1.0E11f), and E-form values always get a second digit.
std::string javaFloatText(float value);

}  // namespace velto::base::apk
