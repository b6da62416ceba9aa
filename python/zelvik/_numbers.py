"""The strict reads of a stored text as a number, by the rules of
zelvik.hpp's getIntStrict and getDoubleStrict: the whole text must be a
number of the type, and such a text reads as the number that the library's
own lenient reads (cacheGetIntA, cacheGetDoubleA) give for it.

The lenient reads are the library's and stay there; these two are the
package's only definition of what counts as a whole number.
"""

import math
import re
from typing import Optional

INT32_MIN = -(2 ** 31)
INT32_MAX = 2 ** 31 - 1

# An optional sign and one digit or more (ASCII digits only: re's \d would
# take any Unicode digit).
_INTEGER = re.compile(r"[+-]?([0-9]+)", re.ASCII)

# An optional sign, then inf, infinity or nan in any case, or digits with a
# point or a comma (one digit at least) and an optional exponent.
_DECIMAL = re.compile(
    r"(?P<sign>[+-]?)(?:(?P<word>inf|infinity|nan)"
    r"|(?P<mantissa>[0-9]+(?:[.,][0-9]*)?|[.,][0-9]+)(?P<exponent>[eE][+-]?[0-9]+)?)",
    re.ASCII | re.IGNORECASE)


def whole_integer(text: str) -> Optional[int]:
    """`text` as an int32 when the whole of it is one ("-12", "+7", "007");
    None for any other text ("12abc", " 12", "1,5", "", "2147483648")."""
    match = _INTEGER.fullmatch(text)
    if match is None:
        return None
    # More than ten significant digits is out of range whatever they are,
    # and int() would refuse a text of thousands.
    if len(match[1].lstrip("0")) > 10:
        return None
    number = int(text)
    return number if INT32_MIN <= number <= INT32_MAX else None


def whole_decimal(text: str) -> Optional[float]:
    """`text` as a double when the whole of it is a decimal number, a comma
    serving as the point ("-1,5", "2.5e3", ".5", "inf", "NaN"); None for any
    other text ("1,5,7", "1e", " 1", "") and for a number beyond the range of
    a double, too large (1e999) or too small to be anything but zero
    (1e-400)."""
    match = _DECIMAL.fullmatch(text)
    if match is None:
        return None
    word = match["word"]
    if word is not None and word.lower() == "nan":
        return math.nan
    if word is not None:
        magnitude = math.inf
    else:
        mantissa = match["mantissa"]
        # float() rounds correctly, as the library's reading does.
        magnitude = float(mantissa.replace(",", ".") + (match["exponent"] or ""))
        if math.isinf(magnitude) or (magnitude == 0.0 and mantissa.strip("0.,") != ""):
            return None
    return -magnitude if match["sign"] == "-" else magnitude
