// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCborValue>
#include <QString>
#include <QVariant>

#include <compare>
#include <optional>

// Values of the parameter tree are QVariants holding exactly one of bool,
// qint64, double or QString; an invalid QVariant is the absent value. These
// helpers give the four kinds their names, their text forms, their ordering
// and their CBOR encoding, so that every part of the program treats them alike.
namespace corvexa::param {

enum class Type { Bool, Int, Float, Str };

enum class TextForm {
    Quoted, // texts between quotes, as Python's repr() writes them
    Plain,  // texts bare, as Python's str() writes them
};

// The kind of a value; nullopt for the absent value and for a QVariant that holds
// none of the four kinds. A bool is never an int and an int never a bool.
std::optional<Type> kindOf(const QVariant &value);

// True for the absent value and for a value of one of the four kinds.
bool isValue(const QVariant &value);

// The canonical representation: any whole-number QVariant becomes qint64, a float
// becomes double. Anything else is returned unchanged.
QVariant normalized(const QVariant &value);

// "bool", "int", "float" or "str".
QString typeName(Type type);
// The type a name stands for, or nullopt for a name of no type.
std::optional<Type> typeFromName(const QString &name);

// The one function for both text forms: None, True/False, decimal whole numbers,
// the shortest decimal that reads back as the same real (a whole real ends in
// ".0"), and texts either quoted like Python's repr() or bare.
QString textForm(const QVariant &value, TextForm form);
inline QString quoted(const QVariant &value)
{
    return textForm(value, TextForm::Quoted);
}
inline QString plain(const QVariant &value)
{
    return textForm(value, TextForm::Plain);
}

// Python-style equality: numbers (bool, int, float) compare by number, texts by
// text, the absent value equals only itself, other mixtures are unequal.
bool valuesEqual(const QVariant &a, const QVariant &b);

// Python-style ordering of two values. Numbers order by number, texts by text;
// any other pair fails with a type error "'{op}' not supported between instances
// of '{a}' and '{b}'". NaN gives unordered.
std::partial_ordering compareValues(const QVariant &a, const QVariant &b, const char *op = "<");

// Keys of Fields and Groups: a non-empty text of letters, digits and underscores
// that does not begin with a digit.
bool isIdentifier(const QString &key);
// Fails with the type error "key {key} is not a valid string identifier" unless
// key is a text and an identifier.
void checkKey(const QVariant &key);

// CBOR keeps bool, integer, double and text apart, so values cross processes
// (and dumps/loads mappings) without turning 20.0 into 20 or 1 into true.
// The absent value is CBOR null.
QCborValue toCbor(const QVariant &value);
// The inverse of toCbor; null and undefined give the absent value. Any other kind
// (bytes, array, map, tag) gives its QVariant conversion, which no Field accepts.
QVariant fromCbor(const QCborValue &value);

} // namespace corvexa::param
