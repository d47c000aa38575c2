// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/param/core/value.h"

#include "corvexa/common/error.h"

#include <QChar>
#include <QMetaType>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace corvexa::param {

namespace {

// Classifies QVariants into the four value kinds and builds text, comparison and CBOR conversion
// on that classification. kindOf() is the hub: the other functions branch on its result rather
// than on the QVariant's own type, so an int and a qint64 of the same number behave alike. Text
// and ordering follow Python's rules, down to the spelling of reals and the type names in errors.
// The functions keep no state, and a value of no kind falls through to Qt's own conversion or is
// refused.
bool isWholeNumberType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    case QMetaType::ULongLong:
        return true; // checked for range by the caller
    default:
        return false;
    }
}

bool fitsInt64(const QVariant &value)
{
    // Only these two unsigned types can exceed qint64. 9223372036854775808 fails the test below,
    // so kindOf() gives it no kind instead of letting it wrap to a negative number.
    if (value.typeId() != QMetaType::ULongLong && value.typeId() != QMetaType::ULong)
        return true;
    return value.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
}

// Python's repr() of a float: the shortest digits that read back as the same
// number, in fixed notation from 1e-4 up to below 1e16, else in exponent notation.
QString realText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    // The shortest scientific form of a double has at most 24 characters, as in
    // -1.7976931348623157e+308, so the buffer cannot run out and the error code needs no test.
    std::array<char, 64> buf{};
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific);
    const std::string_view sci(buf.data(), res.ptr - buf.data());
    const auto ePos = sci.find('e');
    std::string_view mantissa = sci.substr(0, ePos);
    // 1234.5 arrives as "1.2345e+03", giving the mantissa "1.2345" and the exponent 3; stoi
    // accepts the plus sign.
    const int exponent = std::stoi(std::string(sci.substr(ePos + 1)));

    QString out;
    // The sign is written first so that the digits can be counted without it. Negative zero keeps
    // its sign and becomes "-0.0".
    if (!mantissa.empty() && mantissa.front() == '-') {
        out += QLatin1Char('-');
        mantissa.remove_prefix(1);
    }
    QString digits;
    for (char c : mantissa) {
        if (c != '.')
            digits += QLatin1Char(c);
    }
    // The place of the decimal point, counted from the start of the digits: 1234.5 has the digits
    // "12345" and the point after 4 of them.
    const int decpt = exponent + 1;
    const int ndigits = int(digits.size());
    // 0.0001 has decpt -3 and stays fixed, while 0.00001 has -4 and becomes "1e-05". At the upper
    // end 1e15 has 16 and stays fixed, while 1e16 has 17 and becomes "1e+16".
    if (decpt <= -4 || decpt > 16) {
        out += digits.left(1);
        if (ndigits > 1)
            out += QLatin1Char('.') + digits.mid(1);
        out += QLatin1Char('e');
        out += QLatin1Char(exponent < 0 ? '-' : '+');
        // The exponent is padded to at least two digits, as Python writes it.
        out += QStringLiteral("%1").arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
    } else if (decpt <= 0) {
        // 0.00123 has the digits "123" and decpt -2, so two zeros go between the point and the
        // digits.
        out += QStringLiteral("0.") + QString(-decpt, QLatin1Char('0')) + digits;
    } else if (decpt >= ndigits) {
        // 1500.0 has the digits "15" and decpt 4: two zeros fill up to the point, and ".0" keeps
        // the text apart from that of the whole number 1500.
        out += digits + QString(decpt - ndigits, QLatin1Char('0')) + QStringLiteral(".0");
    } else {
        out += digits.left(decpt) + QLatin1Char('.') + digits.mid(decpt);
    }
    return out;
}

bool isPrintable(char32_t c)
{
    // The plain space is a Separator_Space too, but it is the one separator that repr() leaves
    // unescaped; a no-break space becomes "\xa0".
    if (c == U' ')
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

QString hexEscape(char32_t c)
{
    if (c <= 0xff)
        return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    if (c <= 0xffff)
        return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    return QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
}

// Python's repr() of a str.
QString quotedText(const QString &text)
{
    // Double quotes are used only when they save escaping: it's is put between double quotes,
    // while a text with both kinds of quote gets single quotes and has its single ones escaped.
    const QChar quote = text.contains(QLatin1Char('\'')) && !text.contains(QLatin1Char('"'))
                            ? QLatin1Char('"')
                            : QLatin1Char('\'');
    QString out(quote);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        // The backslash is doubled so that a backslash followed by n in the text cannot be read as
        // a line break.
        if (c == quote.unicode() || c == U'\\') {
            out += QLatin1Char('\\');
            out += QChar(c);
        } else if (c == U'\t') {
            out += QStringLiteral("\\t");
        } else if (c == U'\n') {
            out += QStringLiteral("\\n");
        } else if (c == U'\r') {
            out += QStringLiteral("\\r");
        } else if (!isPrintable(c)) {
            out += hexEscape(c);
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    out += quote;
    return out;
}

const char *pythonTypeName(const QVariant &value)
{
    if (!value.isValid())
        return "NoneType";
    if (const auto kind = kindOf(value)) {
        switch (*kind) {
        case Type::Bool:
            return "bool";
        case Type::Int:
            return "int";
        case Type::Float:
            return "float";
        case Type::Str:
            return "str";
        }
    }
    // A value of no kind is named by its Qt type, which includes unsigned numbers too large for
    // qint64.
    return value.typeName();
}

// A bool counts as a number, as in Python, so True compares equal to 1. No kind at all is not a
// number.
bool isNumber(const std::optional<Type> &kind)
{
    return kind && *kind != Type::Str;
}

std::partial_ordering compareNumbers(const QVariant &a, Type ka, const QVariant &b, Type kb)
{
    // Without a real involved the comparison stays in qint64 and is exact; a bool counts as 0 or
    // 1. Mixed pairs avoid plain double because it would round 9007199254740993 to
    // 9007199254740992 and make the two equal.
    if (ka != Type::Float && kb != Type::Float)
        return a.toLongLong() <=> b.toLongLong();
    // long double holds every qint64 exactly on the platforms we build for.
    const long double x = ka == Type::Float ? static_cast<long double>(a.toDouble())
                                            : static_cast<long double>(a.toLongLong());
    const long double y = kb == Type::Float ? static_cast<long double>(b.toDouble())
                                            : static_cast<long double>(b.toLongLong());
    return x <=> y;
}

} // namespace

// Goes by the stored type alone and never parses, so the text "5" is a Str. The order of the tests
// does not matter, since no type passes two of them.
std::optional<Type> kindOf(const QVariant &value)
{
    const int id = value.typeId();
    if (id == QMetaType::Bool)
        return Type::Bool;
    if (isWholeNumberType(id))
        return fitsInt64(value) ? std::optional(Type::Int) : std::nullopt;
    if (id == QMetaType::Double || id == QMetaType::Float)
        return Type::Float;
    if (id == QMetaType::QString)
        return Type::Str;
    return std::nullopt;
}

bool isValue(const QVariant &value)
{
    return !value.isValid() || kindOf(value).has_value();
}

// Widening a float keeps its exact number, so 0.1f becomes a double whose text is
// "0.10000000149011612", not "0.1".
QVariant normalized(const QVariant &value)
{
    const auto kind = kindOf(value);
    if (kind == Type::Int && value.typeId() != QMetaType::LongLong)
        return QVariant(value.toLongLong());
    if (kind == Type::Float && value.typeId() != QMetaType::Double)
        return QVariant(value.toDouble());
    return value;
}

QString typeName(Type type)
{
    switch (type) {
    case Type::Bool:
        return QStringLiteral("bool");
    case Type::Int:
        return QStringLiteral("int");
    case Type::Float:
        return QStringLiteral("float");
    case Type::Str:
        return QStringLiteral("str");
    }
    return QString();
}

std::optional<Type> typeFromName(const QString &name)
{
    // Searches by typeName(), so both directions share one spelling, and case counts: "Int" gives
    // nullopt. A new Type has to be added to this list as well as to the switches.
    for (Type t : {Type::Bool, Type::Int, Type::Float, Type::Str}) {
        if (typeName(t) == name)
            return t;
    }
    return std::nullopt;
}

QString textForm(const QVariant &value, TextForm form)
{
    if (!value.isValid())
        return QStringLiteral("None");
    const auto kind = kindOf(value);
    // A value of no kind gets Qt's own text in both forms, which is empty for types QVariant
    // cannot convert.
    if (!kind)
        return value.toString();
    switch (*kind) {
    case Type::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Int:
        return QString::number(value.toLongLong());
    case Type::Float:
        return realText(value.toDouble());
    case Type::Str:
        return form == TextForm::Quoted ? quotedText(value.toString()) : value.toString();
    }
    return QString();
}

bool valuesEqual(const QVariant &a, const QVariant &b)
{
    // Settles each case with an absent value before the kinds are compared, since an absent value
    // has no kind.
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    const auto ka = kindOf(a);
    const auto kb = kindOf(b);
    // 1, 1.0 and True are all equal here, but 1 and the text "1" are not. NaN compares as
    // unordered, so it does not equal even itself.
    if (isNumber(ka) && isNumber(kb))
        return compareNumbers(a, *ka, b, *kb) == 0;
    if (ka == Type::Str && kb == Type::Str)
        return a.toString() == b.toString();
    return false;
}

std::partial_ordering compareValues(const QVariant &a, const QVariant &b, const char *op)
{
    const auto ka = kindOf(a);
    const auto kb = kindOf(b);
    if (isNumber(ka) && isNumber(kb))
        return compareNumbers(a, *ka, b, *kb);
    if (ka == Type::Str && kb == Type::Str) {
        // By code point, as Python orders texts; UTF-16 order differs above U+FFFF.
        const QList<uint> x = a.toString().toUcs4();
        const QList<uint> y = b.toString().toUcs4();
        return std::lexicographical_compare_three_way(x.cbegin(), x.cend(), y.cbegin(), y.cend());
    }
    // op serves only this message. An absent value against 1 gives "'<' not supported between
    // instances of 'NoneType' and 'int'".
    throw typeError(QStringLiteral("'%1' not supported between instances of '%2' and '%3'")
                        .arg(QLatin1String(op), QLatin1String(pythonTypeName(a)),
                             QLatin1String(pythonTypeName(b))));
}

bool isIdentifier(const QString &key)
{
    // Needed because the loop below would accept an empty text without having tested anything.
    if (key.isEmpty())
        return false;
    bool first = true;
    // Works on code points, so a letter outside the 16-bit range is tested whole rather than as
    // two surrogates. Letters and decimal digits of any script count.
    for (const char32_t c : key.toUcs4()) {
        const bool letter = QChar::isLetter(c) || c == U'_';
        const bool digit = QChar::category(c) == QChar::Number_DecimalDigit;
        if (!(letter || (!first && digit)))
            return false;
        first = false;
    }
    return true;
}

void checkKey(const QVariant &key)
{
    // The type is tested first because toString() would turn the bool true into "true", which is a
    // valid identifier.
    if (key.typeId() != QMetaType::QString || !isIdentifier(key.toString()))
        throw typeError(QStringLiteral("key %1 is not a valid string identifier").arg(quoted(key)));
}

QCborValue toCbor(const QVariant &value)
{
    if (!value.isValid())
        return QCborValue(nullptr);
    const auto kind = kindOf(value);
    // Leaves lists, maps and other types to Qt's conversion rather than failing.
    if (!kind)
        return QCborValue::fromVariant(value);
    switch (*kind) {
    case Type::Bool:
        return QCborValue(value.toBool());
    case Type::Int:
        return QCborValue(value.toLongLong());
    case Type::Float:
        return QCborValue(value.toDouble());
    case Type::Str:
        return QCborValue(value.toString());
    }
    return QCborValue();
}

QVariant fromCbor(const QCborValue &value)
{
    switch (value.type()) {
    case QCborValue::Null:
    case QCborValue::Undefined:
        return QVariant();
    case QCborValue::False:
    case QCborValue::True:
        return QVariant(value.toBool());
    case QCborValue::Integer:
        // toInteger() gives a qint64, so the result already has the form that normalized() would
        // produce.
        return QVariant(value.toInteger());
    case QCborValue::Double:
        return QVariant(value.toDouble());
    case QCborValue::String:
        return QVariant(value.toString());
    default:
        return value.toVariant();
    }
}

} // namespace corvexa::param
