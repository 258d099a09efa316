/*
 * Binds the CAENVMElib functions at run time and runs single D16 cycles through an opened V1718
 * bridge. init() loads the library, resolves the functions, opens the board and sets m_opened,
 * which reset(), write16() and read16() test before they call the library. close() has to run
 * before unbind(), since it ends the board through a pointer that unbind() clears. Without an open
 * board the bus methods report a negative code and touch nothing.
 */
#include "v1718.h"

#include <QLibrary>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcVme)

namespace {

constexpr int BoardV1718 = 0;
constexpr int DataWidthD16 = 2;
// The result when no board is open. It is negative because VmeModule takes codes below 0 as failed
// cycles.
constexpr int GenericError = -3;

} // namespace

V1718::V1718() = default;

V1718::~V1718()
{
    // The library stays loaded: a bridge library may run threads of its own
    // that outlive the controller, and the next controller binds it again.
    close();
    unbind();
}

void V1718::close()
{
    // Only an opened board has a handle to end. Clearing m_opened afterwards means that a second
    // close() doesn't end it again.
    if (m_opened && m_end)
        m_end(m_handle);
    m_opened = false;
    m_handle = 0;
}

void V1718::unbind()
{
    m_swRelease = nullptr;
    m_init = nullptr;
    m_end = nullptr;
    m_boardFwRelease = nullptr;
    m_readCycle = nullptr;
    m_writeCycle = nullptr;
    m_setTimeout = nullptr;
    m_systemReset = nullptr;
    // Deleting the handle leaves the library loaded; only unloadIncomplete unloads.
    delete m_library;
    m_library = nullptr;
}

void V1718::unloadIncomplete()
{
    // Unloading needs the QLibrary object, so it comes before unbind() deletes it.
    if (m_library)
        m_library->unload();
    unbind();
}

bool V1718::init(QString *message)
{
    // A second init starts from scratch: the board opened before is ended.
    close();
    unbind();
    m_errorList.clear();

    auto report = [&](const QString &text) {
        m_message = text;
        if (message)
            *message = text;
    };

    m_library = new QLibrary;
    if (!loadLibrary(*m_library, QStringLiteral("CAENVMElib"))) {
        report(m_library->errorString());
        delete m_library;
        m_library = nullptr;
        return false;
    }
    m_swRelease = reinterpret_cast<SwReleaseFn>(resolveFunction(*m_library, "CAENVME_SWRelease"));
    m_init = reinterpret_cast<InitFn>(resolveFunction(*m_library, "CAENVME_Init"));
    m_end = reinterpret_cast<EndFn>(resolveFunction(*m_library, "CAENVME_End"));
    m_boardFwRelease =
        reinterpret_cast<BoardFwReleaseFn>(resolveFunction(*m_library, "CAENVME_BoardFWRelease"));
    m_readCycle = reinterpret_cast<CycleFn>(resolveFunction(*m_library, "CAENVME_ReadCycle"));
    m_writeCycle = reinterpret_cast<CycleFn>(resolveFunction(*m_library, "CAENVME_WriteCycle"));
    m_setTimeout =
        reinterpret_cast<SetTimeoutFn>(resolveFunction(*m_library, "CAENVME_SetTimeout"));
    m_systemReset =
        reinterpret_cast<SystemResetFn>(resolveFunction(*m_library, "CAENVME_SystemReset"));
    // Checked once after all eight lookups, so none of the pointers is called unless every
    // function was found.
    if (!m_errorList.isEmpty()) {
        unloadIncomplete();
        report(m_errorList.first());
        return false;
    }

    char release[256] = {};
    m_swRelease(release);
    // Forces an end to the text within the buffer before it is read as a string.
    release[sizeof release - 1] = '\0';
    const QString releaseText = QString::fromLatin1(release);

    int32_t handle = 0;
    const int result = m_init(BoardV1718, 0, 0, &handle);
    if (result != 0) {
        report(
            tr("CAEN VME library version %1: the V1718 could not be initialised (error code %2).")
                .arg(releaseText)
                .arg(result));
        // The functions stay bound after this failure, so statusText() can still give the library
        // version.
        return false;
    }
    m_handle = handle;
    m_opened = true;
    report(tr("Using CAEN VME library version %1.").arg(releaseText));
    return true;
}

// The address plays no part in opening the bridge. The outcome text goes to m_message, as no other
// place for it is passed.
bool V1718::connect(const QString &address)
{
    Q_UNUSED(address)
    return init(nullptr);
}

QString V1718::name()
{
    return QStringLiteral("CAEN V1718");
}

QString V1718::statusText()
{
    if (!m_swRelease)
        return tr("Not connected to CAEN VME library!");
    char release[256] = {};
    m_swRelease(release);
    release[sizeof release - 1] = '\0';
    const QString version = tr("CAEN VME library version ") + QString::fromLatin1(release);
    // Like the VM-USB's: an opened bridge says so; the window says when the crate is silent.
    if (m_opened)
        return tr("Connected to VME controller CAEN V1718. %1").arg(version);
    return version;
}

void V1718::reset(int *error)
{
    const int result = m_opened && m_systemReset ? m_systemReset(m_handle) : GenericError;
    if (error)
        *error = result;
}

int V1718::write16(uint address, int addressModifier, uint value, int *error)
{
    int result = GenericError;
    if (m_opened && m_writeCycle) {
        // The library takes the data by pointer, and a D16 cycle moves 16 bits, so the value is
        // cut to a variable of that size first.
        quint16 data = quint16(value);
        result = m_writeCycle(m_handle, address, &data, addressModifier, DataWidthD16);
    }
    if (error)
        *error = result;
    return result;
}

uint V1718::read16(uint address, int addressModifier, int *error)
{
    int result = GenericError;
    // A read that never ran returns this 0, so only the error code tells it from a register
    // holding 0.
    quint16 data = 0;
    if (m_opened && m_readCycle)
        result = m_readCycle(m_handle, address, &data, addressModifier, DataWidthD16);
    if (error)
        *error = result;
    return data;
}
