/*
 * Checks that a wss connection succeeds only if the server's certificate comes from a trusted
 * authority and carries the host name that was dialled. makeCertificates runs openssl to make the
 * authority and the server certificate in a temporary folder, and one relay serves all the cases
 * with them. Each case opens a fresh socket and waits for either the greeting and the echo or a
 * close.
 */
#include <gtest/gtest.h>

#include "protocol/ScriptedRelay.h"
#include "protocol/WebSocket.h"
#include "support/TempFolder.h"

using yb::test::pumpUntil;
using yb::test::ScriptedRelay;

namespace
{
// Needs openssl on the search path. Flags of 0 leave its output uncaptured, so no pipe can fill up
// and block it. A failed start, a run of over 30 seconds or a nonzero exit code gives false.
bool runOpenssl (juce::StringArray arguments)
{
    arguments.insert (0, "openssl");
    juce::ChildProcess process;
    return process.start (arguments, 0) && process.waitForProcessToFinish (30000) && process.getExitCode() == 0;
}

// A certificate authority made for this test, and a server certificate it
// signed for the name "localhost" only.
bool makeCertificates (const yb::test::TempFolder& folder)
{
    const auto path = [&] (const char* name) { return (folder / name).getFullPathName(); };
    (folder / "server.ext").replaceWithText ("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n");

    // The order matters: the third command reads files made by the first two, and server.ext.
    // -nodes leaves the keys unencrypted, so nothing asks for a passphrase, and && stops at the
    // first failure.
    return runOpenssl ({ "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-keyout", path ("ca.key"), "-out", path ("ca.pem"), "-days", "2",
                         "-subj", "/CN=Yarrowby Test CA" })
        && runOpenssl ({ "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-keyout", path ("server.key"), "-out", path ("server.csr"), "-subj", "/CN=localhost" })
        && runOpenssl ({ "x509", "-req", "-in", path ("server.csr"), "-CA", path ("ca.pem"), "-CAkey", path ("ca.key"),
                         "-CAcreateserial", "-out", path ("server.pem"), "-days", "2",
                         "-extfile", path ("server.ext") });
}

TEST (WebSocketTls, TheCertificateIsVerifiedIncludingTheHostName)
{
    yb::test::TempFolder folder;
    ASSERT_TRUE (makeCertificates (folder));

    ScriptedRelay server (R"({"*": [{"greet": true}, {"echo": true}]})",
                          { "--tls", (folder / "server.pem").getFullPathName(),
                            (folder / "server.key").getFullPathName() });
    ASSERT_TRUE (server.started());

    const auto port = juce::String (server.port());
    const auto authority = (folder / "ca.pem").loadFileAsString();

    struct Case
    {
        const char* what;
        juce::String url;
        bool trustTestAuthority;
        bool connects;
    };

    const Case cases[] = {
        { "trusted authority, matching name", "wss://localhost:" + port + "/secure", true, true },
        { "only the system's store", "wss://localhost:" + port + "/secure", false, false },
        { "trusted authority, other name", "wss://127.0.0.1:" + port + "/secure", true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        yb::WebSocket socket;
        juce::StringArray texts, closes;
        socket.onText = [&] (const juce::String& text) { texts.add (text); };
        socket.onClose = [&] (const juce::String& reason) { closes.add (reason); };

        // Has to come before open(), which starts the connection.
        if (c.trustTestAuthority)
            socket.trustCertificateAuthorityForTesting (authority);

        socket.open (c.url);
        socket.sendText ("over TLS");
        ASSERT_TRUE (pumpUntil ([&] { return texts.size() == 2 || ! closes.isEmpty(); }, 5000));

        if (c.connects)
        {
            EXPECT_EQ (texts, juce::StringArray ({ "/secure", "over TLS" }));
            EXPECT_TRUE (closes.isEmpty());
        }
        else
        {
            // Neither greeting nor echo: the text queued before the handshake brings nothing back.
            EXPECT_TRUE (texts.isEmpty());
            ASSERT_EQ (closes.size(), 1);
            EXPECT_TRUE (closes[0].isNotEmpty());
            EXPECT_FALSE (socket.isOpen());
        }
    }
}
} // namespace
