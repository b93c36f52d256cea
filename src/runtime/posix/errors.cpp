// The POSIX runtime layer's error table: the failure code of every errno
// the layer meets.
#include <cerrno>

#include "runtime/failure_codes.h"
#include "runtime/posix/layer.h"

namespace {

// The failure code of each errno a file, directory or console operation
// can meet: the code the Windows program reports for the same fault, so that
// both programs give one fault one code. A full disk or a file-size limit
// met while writing is the layer's short write, not an entry here.
struct ErrorCode {
    int error;
    int code;
};

constexpr ErrorCode ErrorCodes[] = {
    {ENOENT, CodeFileNotFound},
    {ENOTDIR, CodePathNotFound},
    {EMFILE, CodeTooManyOpenFiles},
    {ENFILE, CodeTooManyOpenFiles},
    {EACCES, CodeAccessDenied},
    {EPERM, CodeAccessDenied},
    {EISDIR, CodeAccessDenied},
    {EROFS, CodeAccessDenied},
    {EBADF, CodeInvalidHandle},
    {ENOMEM, CodeNoSystemMemory},
    {EIO, CodeGeneralFailure},
    {ETXTBSY, CodeSharingViolation},
    {ENOTSUP, CodeNotSupported},
    {ENXIO, CodeNoSuchDevice},
    {ENODEV, CodeNoSuchDevice},
    {EINVAL, CodeInvalidParameter},
    {EPIPE, CodePipeClosing},
    {ENOSPC, CodeDiskFull},
    {EDQUOT, CodeDiskFull},
    {ESPIPE, CodeNoPosition},
    {EBUSY, CodeBusy},
    {EEXIST, CodeAlreadyExists},
    {ENAMETOOLONG, CodeNameTooLong},
    {EFBIG, CodeFileTooLarge},
    {EOVERFLOW, CodeFileTooLarge},
    {ELOOP, CodeInvalidPath},
};

}  // namespace

int MapError(int error)
{
    for (const ErrorCode& entry : ErrorCodes)
        if (entry.error == error) return entry.code;
    // Any other errno is a general failure, never its own number: its value
    // would mean another fault in the codes of the Windows program.
    return CodeGeneralFailure;
}
