// How large-object content travels from the server.
#pragma once

namespace dw {

enum class LobFetchMode {
    Inline,  // LOBs travel as LONG / LONG RAW data inside the row (the default)
    Post,    // the row carries a locator; the client reads the content afterwards
};

}  // namespace dw
