// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/machine/action.h"
#include "corvexa/common/machine/taggedevent.h"

#include <QSignalTransition>

#include <functional>

namespace corvexa::machine {

// A signal transition that answers to one action only. Many transitions share
// one signal; each looks at the tag in the signal's first argument.
class TaggedTransition : public QSignalTransition
{
    Q_OBJECT

public:
    using Filter = std::function<bool(QEvent *)>;
    using Effect = std::function<void(const TaggedEvent &)>;

    template <typename Func>
    TaggedTransition(const typename QtPrivate::FunctionPointer<Func>::Object *sender, Func signal,
                     Action tag, Filter filter = {}, Effect effect = {})
        : QSignalTransition(sender, signal), _tag(tag), _filter(std::move(filter)),
          _effect(std::move(effect))
    {}

    Action tag() const { return _tag; }
    void setFilter(Filter filter) { _filter = std::move(filter); }
    void setEffect(Effect effect) { _effect = std::move(effect); }

protected:
    // Only the tag is compared; the event's sender and signal are not, so the
    // filter sees the event exactly as the machine offered it.
    bool eventTest(QEvent *event) override;
    void onTransition(QEvent *event) override;

private:
    Action _tag;
    Filter _filter;
    Effect _effect;
};

// A transition on `signal` of `sender` for `tag`, with the default filter
// (accept all) and effect (none).
template <typename Func>
TaggedTransition *taggedTransition(const typename QtPrivate::FunctionPointer<Func>::Object *sender,
                                   Func signal, Action tag)
{
    return new TaggedTransition(sender, signal, tag);
}

} // namespace corvexa::machine
