// Subscriptions. A signal calls every function connected to it, in the order
// they were connected; a question is answered by the newest one connected.
// `connect` returns a Connection, which undoes the subscription when it is
// disconnected or destroyed, in any order; either side may outlive the other.
//
// A function may connect or disconnect others, or itself, while its signal
// runs: one disconnected then is not called again, one connected then is
// called from the next emission on. Everything runs on one thread.
//
//   host::Connection c = runtime.drawn.connect([&](host::UserControl& w, bool moved) { ... });
//   ...
//   c.disconnect();  // or let c go
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace host {

namespace detail {
// What a connection undoes itself at.
class Subscribed {
public:
    virtual void remove(uint64_t id) = 0;

protected:
    ~Subscribed() = default;
};
}  // namespace detail

class Connection {
public:
    Connection() = default;
    Connection(std::weak_ptr<detail::Subscribed> list, uint64_t id) : list_(std::move(list)), id_(id) {}
    ~Connection() { disconnect(); }
    Connection(Connection&& o) noexcept : list_(std::move(o.list_)), id_(std::exchange(o.id_, 0)) {}
    Connection& operator=(Connection&& o) noexcept
    {
        if (this != &o) {
            disconnect();
            list_ = std::move(o.list_);
            id_ = std::exchange(o.id_, 0);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void disconnect()
    {
        if (const std::shared_ptr<detail::Subscribed> list = list_.lock(); list && id_) list->remove(id_);
        list_.reset();
        id_ = 0;
    }
    bool connected() const { return id_ != 0 && !list_.expired(); }

private:
    std::weak_ptr<detail::Subscribed> list_;
    uint64_t id_ = 0;
};

// The subscribers themselves: items in the order added, each until its
// connection is undone.
template <class T> class Subscribers {
public:
    Subscribers() : list_(std::make_shared<List>()) {}
    Subscribers(const Subscribers&) = delete;
    Subscribers& operator=(const Subscribers&) = delete;

    Connection add(T item)
    {
        const uint64_t id = ++list_->last;
        list_->entries.push_back(std::make_unique<Entry>(Entry{id, std::move(item), true}));
        ++list_->live;
        return Connection(list_, id);
    }
    bool empty() const { return list_->live == 0; }

    // f(item) for each item, in the order added.
    template <class F> void forEach(F&& f) const
    {
        List& l = *list_;
        if (l.live == 0) return;
        struct Running {
            List& l;
            explicit Running(List& list) : l(list) { ++l.running; }
            ~Running()
            {
                if (--l.running == 0 && l.removed) l.sweep();
            }
        } running(l);
        // Entries stay where they are while they run: a new one is appended,
        // one removed is only marked.
        for (size_t i = 0, n = l.entries.size(); i < n; ++i)
            if (Entry& e = *l.entries[i]; e.alive) f(e.item);
    }
    // The item added last that is still there, or null.
    const T* newest() const
    {
        for (auto it = list_->entries.rbegin(); it != list_->entries.rend(); ++it)
            if ((*it)->alive) return &(*it)->item;
        return nullptr;
    }

private:
    struct Entry {
        uint64_t id;
        T item;
        bool alive;
    };
    struct List final : detail::Subscribed {
        std::vector<std::unique_ptr<Entry>> entries;
        uint64_t last = 0;
        size_t live = 0;
        int running = 0;
        bool removed = false;
        void remove(uint64_t id) override
        {
            for (auto& e : entries)
                if (e->id == id && e->alive) {
                    e->alive = false;
                    --live;
                    removed = true;
                    break;
                }
            if (running == 0) sweep();
        }
        void sweep()
        {
            std::erase_if(entries, [](const std::unique_ptr<Entry>& e) { return !e->alive; });
            removed = false;
        }
    };
    std::shared_ptr<List> list_;
};

template <class... Args> class Signal {
public:
    Connection connect(std::function<void(Args...)> f) { return slots_.add(std::move(f)); }
    void operator()(Args... args) const
    {
        slots_.forEach([&](const std::function<void(Args...)>& f) { f(args...); });
    }
    bool empty() const { return slots_.empty(); }

private:
    Subscribers<std::function<void(Args...)>> slots_;
};

template <class Signature> class Question;

// Asked of the newest function connected; the ones before it answer again
// once the newer ones are disconnected.
template <class R, class... Args> class Question<R(Args...)> {
public:
    Connection connect(std::function<R(Args...)> f) { return slots_.add(std::move(f)); }
    // The answer, or nothing when no one is connected.
    std::optional<R> ask(Args... args) const
    {
        const std::function<R(Args...)>* f = slots_.newest();
        if (!f) return std::nullopt;
        const std::function<R(Args...)> answer = *f;  // it may disconnect itself while it answers
        return answer(args...);
    }
    bool empty() const { return slots_.empty(); }

private:
    Subscribers<std::function<R(Args...)>> slots_;
};

}  // namespace host
