// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/params/params.h"

#include <limits>

namespace corvexa::ramulo::params {

using param::Field;
using param::FieldSettings;
using param::Group;
using param::GroupSettings;
using param::Range;
using param::Type;
using param::ValueList;

namespace {

std::unique_ptr<Field> field(const char *key, FieldSettings settings)
{
    return std::make_unique<Field>(QString::fromLatin1(key), std::move(settings));
}

// The engine reads every whole number with atoi into an int: a value beyond
// it would reach the engine wrapped (9999999999 becomes 1410065407 rate
// categories), so the whole-number settings hold no more than an int does.
// Narrower limits are left to the engine: its usage documents only that the
// number of rate categories is at least 1, which the set already holds, and
// it reports its own limits itself; a cap guessed here (say, from memory)
// would refuse runs that the engine can do.
const qint64 intLow = std::numeric_limits<int>::min();
const qint64 intHigh = std::numeric_limits<int>::max();

std::unique_ptr<Group> sequence()
{
    return std::make_unique<Group>(
        QStringLiteral("sequence"),
        GroupSettings{
            .label = QStringLiteral("Sequence"),
            .children = param::nodes(
                field("ncodes",
                      {.label = QStringLiteral("Alignment type"),
                       .type = Type::Int,
                       .list = ValueList::mapping({{4, QStringLiteral("Nucleotide alignment")},
                                                   {20, QStringLiteral("Protein alignment")}}),
                       .defaultValue = 4,
                       .doc = QStringLiteral("Selecting the correct alignment type for your\n"
                                             "input improves performance. Affects available\n"
                                             "ML models.")}),
                field("pseudo",
                      {.label = QStringLiteral("Use distance pseudocounts"),
                       .type = Type::Bool,
                       .defaultValue = false,
                       .doc = QStringLiteral("Use pseudocounts to estimate distances between\n"
                                             "sequences with little or no overlap. Recommended\n"
                                             "for highly gapped sequences (weight=1).")}),
                field("quote", {.label = QStringLiteral("Quote full names"),
                                .type = Type::Bool,
                                .defaultValue = false,
                                .doc = QStringLiteral(
                                    "Quote sequence names in the output and allow\n"
                                    "spaces, commas, parentheses and colons in them,\n"
                                    "but not single quote characters (fasta files only).")})),
        });
}

std::unique_ptr<Group> model()
{
    return std::make_unique<Group>(
        QStringLiteral("model"),
        GroupSettings{
            .label = QStringLiteral("Model Options"),
            .children = param::nodes(
                field("ml_model",
                      {.label = QStringLiteral("ML model"),
                       .type = Type::Str,
                       .list = ValueList::mapping({{QStringLiteral("jtt"), QStringLiteral("JTT")},
                                                   {QStringLiteral("wag"), QStringLiteral("WAG")},
                                                   {QStringLiteral("lg"), QStringLiteral("LG")},
                                                   {QStringLiteral("jc"), QStringLiteral("JC")},
                                                   {QStringLiteral("gtr"), QStringLiteral("GTR")}}),
                       .defaultValue = QStringLiteral("jtt"),
                       .doc = QStringLiteral("Maximum likelihood model:\n"
                                             " - JTT: Jones-Taylor-Thorton 1992 (a.a. only)\n"
                                             " - WAG: Whelan-And-Goldman 2001 (a.a. only)\n"
                                             " - LG: Le-Gascuel 2008 (a.a. only)\n"
                                             " - JC: Jukes-Cantor (nt only)\n"
                                             " - GTR: Generalized time-reversible (nt only)")}),
                field("ncat", {.label = QStringLiteral("CAT number"),
                               .type = Type::Int,
                               .range = Range{1, intHigh},
                               .defaultValue = 20,
                               .doc = QStringLiteral("The number of rate categories of sites.\n"
                                                     "Enter 1 for no CAT model (default 20).")}),
                field("second",
                      {.label = QStringLiteral("2nd-level top hits heuristic"),
                       .type = Type::Bool,
                       .defaultValue = true,
                       .doc = QStringLiteral("Reduces memory usage and running time but\n"
                                             "may lead to marginal reductions in tree quality.")}),
                field("fastest",
                      {.label = QStringLiteral("Faster neighbor-joining"),
                       .type = Type::Bool,
                       .defaultValue = true,
                       .doc = QStringLiteral("Speed up the neighbor-joining phase by\n"
                                             "turning off local hill-climbing search.\n"
                                             "Also use top-hits heuristic more aggressively.\n"
                                             "Recommended for over 50,000 sequences.")})),
        });
}

std::unique_ptr<Group> topology()
{
    return std::make_unique<Group>(
        QStringLiteral("topology"),
        GroupSettings{
            .label = QStringLiteral("Topology Refinement"),
            .children = param::nodes(
                field("spr", {.label = QStringLiteral("SPR rounds"),
                              .type = Type::Int,
                              .range = Range{intLow, intHigh},
                              .defaultValue = 2,
                              .doc = QStringLiteral("Number of Subtree-Prune-Regraft rounds\n"
                                                    "(default 2).")}),
                field("mlnni",
                      {.label = QStringLiteral("ML-NNI limit"),
                       .type = Type::Int,
                       .range = Range{intLow, intHigh},
                       .defaultValue = -1,
                       .doc = QStringLiteral("Limit the number of rounds of maximum-likelihood\n"
                                             "nearest-neighbor interchanges. If set to -1,\n"
                                             "do 2*log(N) rounds, where N is the number of\n"
                                             "unique sequences (default). If set to 0, turn off\n"
                                             "both min-evo NNIs and SPRs.")}),
                field("support",
                      {.label = QStringLiteral("Compute local support"),
                       .type = Type::Bool,
                       .defaultValue = true,
                       .doc = QStringLiteral("The local support values are given as names\n"
                                             "for the internal nodes, and range from 0 to 1.\n"
                                             "The Shimodaira Hasegawa test is used by default,\n"
                                             "or minimum-evolution bootstrap if ML-NNI = 0.")}),
                field("exhaustive",
                      {.label = QStringLiteral("Exhaustive NNIs"),
                       .type = Type::Bool,
                       .defaultValue = false,
                       .doc = QStringLiteral("Turn off heuristics to avoid constant subtrees\n"
                                             "(affects both ML and ME NNIs). Additionally,\n"
                                             "always optimize all 5 branches at each NNI\n"
                                             "in 2 rounds.")})),
        });
}

} // namespace

std::unique_ptr<Group> params()
{
    // Named rather than a temporary: GCC 12 at -O3 otherwise warns, wrongly,
    // that the absent label's QString may be used uninitialized.
    GroupSettings settings;
    settings.children = param::nodes(sequence(), model(), topology());
    return std::make_unique<Group>(QStringLiteral("root"), std::move(settings));
}

} // namespace corvexa::ramulo::params
