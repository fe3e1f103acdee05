// The update's sequence through a scripted window: what it downloads, deletes and tells.
#include "core/platform/UserServices.h"
#include "core/resources/Resource.h"
#include "core/resources/Strings.h"
#include "core/update/Update.h"
#include "core/update/UpdateSource.h"

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace {

// Serves each URL from a script: its body, or the fetch's outcome when there is none.
class CScriptedView : public IUpdateView
{
public:
    // A scripted reply: the outcome Download reports, and the body written to the target path
    // whatever that outcome is.
    struct CAnswer
    {
        EFetched fetched;
        std::string strBody;
    };
    // Replies keyed by exact URL; m_fetched records requests in order and m_told every message
    // shown.
    std::map<std::string, CAnswer> m_answers;
    std::vector<std::string> m_fetched;
    std::vector<std::string> m_told;

    EFetched Download(const std::string& strUrl, const std::string& strPath,
                      bool bSignature) override
    {
        m_fetched.push_back(strUrl);
        const auto it = m_answers.find(strUrl);
        // A URL with no scripted reply fails the test and is answered as Failed.
        EXPECT_NE(it, m_answers.end()) << strUrl;
        if (it == m_answers.end())
            return EFetched::Failed;
        // What a failed download leaves is for the update to delete.
        std::ofstream(strPath) << it->second.strBody;
        // A reply scripted as NotFound is allowed only when the download was marked as a
        // signature, so the update must pass the flag for signature fetches.
        EXPECT_TRUE(bSignature || it->second.fetched != EFetched::NotFound);
        return it->second.fetched;
    }
    // Runs the work at once on the calling thread, so everything has happened when RunUpdate
    // returns.
    void RunLong(const std::function<void()>& work) override { work(); }
    void Tell(const std::string& strText, unsigned nType) override
    {
        // Every message in these cases must carry the stop icon.
        EXPECT_EQ(nType, MB_ICONSTOP);
        m_told.push_back(strText);
    }
};

} // namespace

TEST(UpdateSequence, ConfigurationNotVerifiedIsDeletedAndToldOnce)
{
    // Requests never leave the scripted view, so the URL only has to produce the configuration and
    // signature URLs.
    const CUpdateSource source("http://127.0.0.1:9/u/", "");
    const std::string strConfigUrl = source.ConfigUrl();
    const std::string strSignatureUrl = CUpdateSource::SignatureUrl(strConfigUrl);
    using E = IUpdateView::EFetched;
    const struct
    {
        const char* name;
        E config;
        E signature;
        // The string id of the reason nested in the "not verified" message.
        unsigned nReasonId; // 0: nothing told
    } cases[] = {
        {"signature unreadable", E::Stored, E::Stored, IDS_UPDATE_SIGNATURE_UNREADABLE},
        {"signature missing", E::Stored, E::NotFound, IDS_UPDATE_SIGNATURE_MISSING},
        {"signature download failed", E::Stored, E::Failed, 0},
        {"configuration download failed", E::Failed, E::Stored, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        // A path prefix rather than a folder: appending "ini" names the existing configuration,
        // qordal.ini.
        const std::string strBase = folder.path().toStdString() + "/qordal.";
        std::ofstream(strBase + "ini") << "[old]\n";
        CScriptedView view;
        view.m_answers[strConfigUrl] = {c.config, "[new]\n"};
        view.m_answers[strSignatureUrl] = {c.signature, "not a signature\n"};

        // The update reports failure in every case.
        EXPECT_FALSE(RunUpdate(view, source, strBase, "/bin/true"));

        // The signature is requested only after the configuration was stored; a failed
        // configuration download ends the sequence.
        const std::vector<std::string> fetched =
            c.config == E::Stored ? std::vector<std::string>{strConfigUrl, strSignatureUrl}
                                  : std::vector<std::string>{strConfigUrl};
        EXPECT_EQ(view.m_fetched, fetched);
        // Unreadable or missing signatures are told once, with the reason formatted around the
        // configuration's name inside IDS_UPDATE_NOT_VERIFIED. Failed downloads tell nothing here.
        const std::vector<std::string> told =
            c.nReasonId ? std::vector<std::string>{FormatString1(
                              IDS_UPDATE_NOT_VERIFIED,
                              FormatString1(c.nReasonId, CUpdateSource::CONFIG_NAME))}
                        : std::vector<std::string>{};
        EXPECT_EQ(view.m_told, told);
        // Nothing downloaded is left, and the configuration is the old one.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("qordal.ini")});
        std::ifstream config(strBase + "ini");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(config), {}), "[old]\n");
    }
}
