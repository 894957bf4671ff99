/*
 * Maps a caught failure to a short fixed name where the kind is known, and otherwise reads the
 * type's name from the C++ runtime. The fallback works only while the exception is being handled,
 * so it is called from inside the catch clauses.
 */
#include "app/startup_error_type.h"

#include "db/database_errors.h"
#include "db/key_store.h"

#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <typeinfo>

namespace kelvora {

namespace {

// The unqualified name of the thrown object's type.
QString thrownTypeName()
{
    const std::type_info *type = abi::__cxa_current_exception_type();
    if (!type)
        return QStringLiteral("UnknownError");
    int status = 0;
    // The demangled text is allocated with malloc, hence free as the deleter. If demangling fails,
    // the raw name is used.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : type->name());
    // The search for "::" stops at the first "<", so that template arguments do not count:
    // "a::Box<b::C>" gives "Box<b::C>", not "C>".
    const qsizetype arguments = name.indexOf(QLatin1Char('<'));
    const qsizetype scope = (arguments < 0 ? name : name.left(arguments)).lastIndexOf(QStringLiteral("::"));
    return scope < 0 ? name : name.mid(scope + 2);
}

} // namespace

NoSupportDirectoryError::NoSupportDirectoryError()
    : std::runtime_error("the platform gives no directory for the application's data")
{ }

QString startupErrorType(const std::exception_ptr &error)
{
    try {
        // The pointer must hold an exception; rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const DatabaseOpenError &) {
        return QStringLiteral("DatabaseOpenError");
    } catch (const CipherMissingError &) {
        return QStringLiteral("CipherMissingError");
    } catch (const KeyStoreError &) {
        return QStringLiteral("PlatformServiceError");
    } catch (const NoSupportDirectoryError &) {
        return QStringLiteral("NoSupportDirectoryError");
    } catch (const std::filesystem::filesystem_error &) {
        // Derived from std::system_error, so it has to be caught before it.
        return QStringLiteral("FileSystemError");
    } catch (const std::system_error &failure) {
        // Only operating-system error codes count as file-system failures; another category, such
        // as that of iostreams, keeps its type's name.
        if (failure.code().category() == std::generic_category() || failure.code().category() == std::system_category())
            return QStringLiteral("FileSystemError");
        return thrownTypeName();
    } catch (...) {
        return thrownTypeName();
    }
}

} // namespace kelvora
