#pragma once

// A page bridge for fuzz targets: a dispatcher with a key of its own, no access table (so every
// plugin command is refused) and an application that answers every command at once, on a poster
// that runs work as it is posted.
#include "bridge/ipc/page_bridge.h"

#include <memory>

namespace quorvel::fuzz {

class AnswersEverything final : public bridge::CommandHandler {
public:
    bool handle(bridge::Invocation& invocation) override
    {
        invocation.resolver.resolve(invocation.command);
        return true;
    }
};

struct PageBridgeFixture {
    InvokeKey key = *InvokeKey::generate();
    bridge::PageBridge bridge {
        bridge::Dispatcher(key, bridge::OriginClassifier(*Url::parse("quorvel://localhost/")), nullptr, {}, std::make_shared<AnswersEverything>()),
        MainThreadPoster([](MainThreadPoster::Work work) { work(); }, [](MainThreadPoster::Work& work) { work(); return true; }),
    };
};

inline PageBridgeFixture& pageBridgeFixture()
{
    static PageBridgeFixture instance;
    return instance;
}

}
