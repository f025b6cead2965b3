#include "base/apk/java_float.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

// Java 17 turns a float into decimal digits with the double algorithm of its FloatingDecimal class, given the
// float's 24 significant bits: whole numbers up to 2^62 are printed from their integer value with the digits below
// half an ulp rounded away; every other value goes through Steele and White's digit loop with a symmetric stopping
// test, in 32-bit, 64-bit (both with Java's wrap-around) or unbounded integers, whichever the scaled values fit.
// The text must be the same to the byte, wrapping and all, since checks compare decoded values as text.

namespace velto::base::apk {
namespace {

constexpr int kDoubleExpShift = 52;  // significand bits of a double below its hidden bit
constexpr int kMaxSmallBinExp = 62;  // whole numbers below 2^63 take the integer path
constexpr int kMinSmallBinExp = -21;

constexpr std::array<std::int64_t, 27> kPow5 = [] {
  std::array<std::int64_t, 27> out{};
  std::int64_t v = 1;
  for (auto& p : out) {
    p = v;
    v *= 5;
  }
  return out;
}();

// The bit length of 5^i (0 for i = 0, as the digit loop counts it).
constexpr std::array<int, 27> kPow5Bits = [] {
  std::array<int, 27> out{};
  for (std::size_t i = 1; i < out.size(); ++i) out[i] = std::bit_width(static_cast<std::uint64_t>(kPow5[i]));
  return out;
}();

int pow5Bits(int i) { return i < static_cast<int>(kPow5Bits.size()) ? kPow5Bits[static_cast<std::size_t>(i)] : i * 3; }

// Decimal digits below the precision of a whole number whose half ulp is 2^p2: floor(p2 * log10(2)).
int insignificantDigits(int p2) {
  if (p2 <= 1 || p2 >= 64) return 0;
  return static_cast<int>(std::floor(p2 * 0.30102999566398119521));
}

// Digits d1 d2 ... dn of the value 0.d1d2...dn * 10^exponent.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// A whole number's digits without its trailing zeros, after rounding away `insignificant` low digits.
Decimal wholeNumberDigits(std::uint64_t value, int insignificant) {
  Decimal out;
  if (insignificant > 0) {
    const std::uint64_t pow10 = static_cast<std::uint64_t>(kPow5[static_cast<std::size_t>(insignificant)])
                                << insignificant;
    const std::uint64_t residue = value % pow10;
    value /= pow10;
    out.exponent += insignificant;
    if (residue >= (pow10 >> 1)) ++value;
  }
  while (value != 0 && value % 10 == 0) {
    value /= 10;
    ++out.exponent;
  }
  out.digits = std::to_string(value);
  out.exponent += static_cast<int>(out.digits.size());
  return out;
}

// floor(log10(value)) estimated from the significand and binary exponent; at most one too high.
int estimateDecimalExponent(std::uint64_t fractBits, int binExp) {
  const double significand = std::bit_cast<double>(0x3ff0000000000000ull | (fractBits & 0x000fffffffffffffull));
  const double estimate =
      (significand - 1.5) * 0.289529654 + 0.176091259 + static_cast<double>(binExp) * 0.301029995663981;
  return static_cast<int>(std::floor(estimate));
}

// A natural number of any size: just what the digit loop needs.
class Natural {
 public:
  explicit Natural(std::uint64_t v = 0) {
    for (; v != 0; v >>= 32) limbs_.push_back(static_cast<std::uint32_t>(v));
  }
  // 5^p5 * 2^p2.
  static Natural pow52(int p5, int p2) {
    Natural n(1);
    for (int i = 0; i < p5; ++i) n.multiply(5);
    n.shiftLeft(p2);
    return n;
  }
  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      const std::uint64_t v = static_cast<std::uint64_t>(limb) * factor + carry;
      limb = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }
  void shiftLeft(int bits) {
    if (limbs_.empty() || bits == 0) return;
    limbs_.insert(limbs_.begin(), static_cast<std::size_t>(bits / 32), 0u);
    const int rest = bits % 32;
    if (rest == 0) return;
    std::uint32_t carry = 0;
    for (auto& limb : limbs_) {
      const std::uint32_t next = limb >> (32 - rest);
      limb = (limb << rest) | carry;
      carry = next;
    }
    if (carry != 0) limbs_.push_back(carry);
  }
  friend int compare(const Natural& a, const Natural& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;)
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    return 0;
  }
  friend Natural operator+(const Natural& a, const Natural& b) {
    Natural out;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < std::max(a.limbs_.size(), b.limbs_.size()) || carry != 0; ++i) {
      const std::uint64_t v = carry + (i < a.limbs_.size() ? a.limbs_[i] : 0) + (i < b.limbs_.size() ? b.limbs_[i] : 0);
      out.limbs_.push_back(static_cast<std::uint32_t>(v));
      carry = v >> 32;
    }
    return out;
  }
  // Subtracts `b`, which is not larger.
  void subtract(const Natural& b) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t v = static_cast<std::int64_t>(limbs_[i]) - borrow - (i < b.limbs_.size() ? b.limbs_[i] : 0);
      borrow = v < 0 ? 1 : 0;
      limbs_[i] = static_cast<std::uint32_t>(v + (borrow << 32));
    }
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  // The quotient by `divisor` (below 10 here), leaving ten times the remainder.
  int quotientTimesTen(const Natural& divisor) {
    int q = 0;
    while (compare(*this, divisor) >= 0) {
      subtract(divisor);
      ++q;
    }
    multiply(10);
    return q;
  }

 private:
  std::vector<std::uint32_t> limbs_;  // least significant first
};

// Adds one to the last digit, carrying; a carry out of the first digit makes it "1" and the rest zeros (which Java
// keeps and prints).
void roundUp(Decimal& d) {
  std::size_t i = d.digits.size() - 1;
  while (d.digits[i] == '9' && i > 0) d.digits[i--] = '0';
  if (d.digits[i] == '9') {
    d.digits[0] = '1';
    ++d.exponent;
    return;
  }
  ++d.digits[i];
}

// Java's wrap-around arithmetic in a signed width.
template <typename S>
S wrapMul(S a, S b) {
  using U = std::make_unsigned_t<S>;
  return static_cast<S>(static_cast<U>(a) * static_cast<U>(b));
}
template <typename S>
S wrapAdd(S a, S b) {
  using U = std::make_unsigned_t<S>;
  return static_cast<S>(static_cast<U>(a) + static_cast<U>(b));
}
template <typename S>
S wrapShl(S a, int bits) {
  using U = std::make_unsigned_t<S>;
  return static_cast<S>(static_cast<U>(a) << bits);
}

// The state of the digit loop when it stops.
struct LoopEnd {
  bool low = false, high = false;
  int lowDigitDifference = 0;  // sign of 2*remainder - 10*S: which way a tie-break rounds
};

// The digit loop in a fixed signed width S (int or long in Java), wrapping where Java wraps.
template <typename S>
LoopEnd fixedWidthDigits(S b, S s, S m, int& decExp, std::string& digits) {
  const S tens = wrapMul<S>(s, 10);
  LoopEnd end;
  int q = static_cast<int>(b / s);
  b = wrapMul<S>(10, b % s);
  m = wrapMul<S>(m, 10);
  end.low = b < m;
  end.high = wrapAdd(b, m) > tens;
  if (q == 0 && !end.high) {
    --decExp;
  } else {
    digits += static_cast<char>('0' + q);
  }
  // At least two digits in E-form: the first digit's stopping test is ignored there.
  if (decExp < -3 || decExp >= 8) end.low = end.high = false;
  while (!end.low && !end.high) {
    q = static_cast<int>(b / s);
    b = wrapMul<S>(10, b % s);
    m = wrapMul<S>(m, 10);
    if (m > 0) {
      end.low = b < m;
      end.high = wrapAdd(b, m) > tens;
    } else {
      end.low = end.high = true;  // m wrapped: it is larger than anything left
    }
    digits += static_cast<char>('0' + q);
  }
  const S difference = wrapAdd<S>(wrapShl(b, 1), -tens);
  end.lowDigitDifference = difference == 0 ? 0 : (difference > 0 ? 1 : -1);
  return end;
}

// The digit loop in unbounded integers.
LoopEnd naturalDigits(std::uint64_t fractBits, int B5, int B2, int S5, int S2, int M5, int M2, int& decExp,
                      std::string& digits) {
  const Natural s = Natural::pow52(S5, S2);
  Natural b(fractBits);
  for (int i = 0; i < B5; ++i) b.multiply(5);
  b.shiftLeft(B2);
  Natural m = Natural::pow52(M5 + 1, M2 + 1);  // ten times M, as the remainder is ten times too
  const Natural tens = Natural::pow52(S5 + 1, S2 + 1);
  LoopEnd end;
  int q = b.quotientTimesTen(s);
  end.low = compare(b, m) < 0;
  end.high = compare(tens, b + m) <= 0;
  if (q == 0 && !end.high) {
    --decExp;
  } else {
    digits += static_cast<char>('0' + q);
  }
  if (decExp < -3 || decExp >= 8) end.low = end.high = false;  // at least two digits in E-form
  while (!end.low && !end.high) {
    q = b.quotientTimesTen(s);
    m.multiply(10);
    end.low = compare(b, m) < 0;
    end.high = compare(tens, b + m) <= 0;
    digits += static_cast<char>('0' + q);
  }
  if (end.high && end.low) {
    b.shiftLeft(1);
    end.lowDigitDifference = compare(b, tens);
  }
  return end;
}

// The digits of a positive, finite float given as its binary exponent, its significand with the high bit at bit 52
// and the number of its significant bits.
Decimal floatDigits(int binExp, std::uint64_t fractBits, int nSignificantBits) {
  const int tailZeros = std::countr_zero(fractBits);
  const int nFractBits = kDoubleExpShift + 1 - tailZeros;
  const int nTinyBits = std::max(0, nFractBits - binExp - 1);
  if (binExp <= kMaxSmallBinExp && binExp >= kMinSmallBinExp && nTinyBits == 0) {
    const int insignificant = binExp > nSignificantBits ? insignificantDigits(binExp - nSignificantBits - 1) : 0;
    const std::uint64_t whole =
        binExp >= kDoubleExpShift ? fractBits << (binExp - kDoubleExpShift) : fractBits >> (kDoubleExpShift - binExp);
    return wholeNumberDigits(whole, insignificant);
  }

  // value = B / S * 10^decExp with 1 <= B / S < 10; M is half an ulp, scaled like B.
  int decExp = estimateDecimalExponent(fractBits, binExp);
  const int B5 = std::max(0, -decExp);
  int B2 = B5 + nTinyBits + binExp;
  const int S5 = std::max(0, decExp);
  int S2 = S5 + nTinyBits;
  const int M5 = B5;
  int M2 = B2 - nSignificantBits;
  fractBits >>= tailZeros;
  B2 -= nFractBits - 1;
  const int common2 = std::min(B2, S2);
  B2 -= common2;
  S2 -= common2;
  M2 -= common2;
  // Below a power of two the next smaller float is only half as far away.
  if (nFractBits == 1) M2 -= 1;
  if (M2 < 0) {
    B2 -= M2;
    S2 -= M2;
    M2 = 0;
  }

  Decimal out;
  LoopEnd end;
  const int bBits = nFractBits + B2 + pow5Bits(B5);
  const int tenSBits = S2 + 1 + pow5Bits(S5 + 1);
  if (bBits < 64 && tenSBits < 64) {
    if (bBits < 32 && tenSBits < 32) {
      const auto b = wrapShl(wrapMul(static_cast<std::int32_t>(fractBits), static_cast<std::int32_t>(kPow5[B5])), B2);
      const auto s = wrapShl(static_cast<std::int32_t>(kPow5[S5]), S2);
      const auto m = wrapShl(static_cast<std::int32_t>(kPow5[M5]), M2);
      end = fixedWidthDigits<std::int32_t>(b, s, m, decExp, out.digits);
    } else {
      const auto b = wrapShl(wrapMul(static_cast<std::int64_t>(fractBits), kPow5[B5]), B2);
      const auto s = wrapShl(kPow5[S5], S2);
      const auto m = wrapShl(kPow5[M5], M2);
      end = fixedWidthDigits<std::int64_t>(b, s, m, decExp, out.digits);
    }
  } else {
    end = naturalDigits(fractBits, B5, B2, S5, S2, M5, M2, decExp, out.digits);
  }
  out.exponent = decExp + 1;
  // The last digit is rounded by the way the loop stopped.
  if (end.high &&
      (!end.low || end.lowDigitDifference > 0 || (end.lowDigitDifference == 0 && ((out.digits.back() - '0') & 1) != 0)))
    roundUp(out);
  return out;
}

}  // namespace

std::string javaFloatText(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0.0f) return std::signbit(value) ? "-0.0" : "0.0";

  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  std::uint32_t fraction = bits & 0x7fffff;
  int binExp = static_cast<int>((bits >> 23) & 0xff);
  int nSignificantBits;
  if (binExp == 0) {
    // Subnormal: normalized, with fewer significant bits.
    const int leadingZeros = std::countl_zero(fraction);
    const int shift = leadingZeros - 8;
    fraction <<= shift;
    binExp = 1 - shift;
    nSignificantBits = 32 - leadingZeros;
  } else {
    fraction |= 0x800000;
    nSignificantBits = 24;
  }
  binExp -= 127;
  const Decimal d = floatDigits(binExp, static_cast<std::uint64_t>(fraction) << 29, nSignificantBits);

  std::string out = std::signbit(value) ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent > 0 && d.exponent < 8) {
    const int whole = std::min(n, d.exponent);
    out += d.digits.substr(0, static_cast<std::size_t>(whole));
    if (whole < d.exponent) {
      out.append(static_cast<std::size_t>(d.exponent - whole), '0');
      out += ".0";
    } else {
      out += '.';
      out += whole < n ? d.digits.substr(static_cast<std::size_t>(whole)) : "0";
    }
  } else if (d.exponent <= 0 && d.exponent > -3) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent), '0');
    out += d.digits;
  } else {
    out += d.digits[0];
    out += '.';
    out += n > 1 ? d.digits.substr(1) : "0";
    out += 'E';
    out += std::to_string(d.exponent - 1);
  }
  return out;
}

}  // namespace velto::base::apk
