// Fault capture on Windows: a vectored exception handler that turns a
// processor fault on a thread inside a capture into a jump back to it.
//
// mingw-w64 has no _set_se_translator, so instead of translating the
// structured exception into a C++ throw, the handler copies the exception
// record and context into the innermost capture and longjmps to it. The C
// runtime's longjmp also restores the structured-exception chain.
//
// The innermost capture sits in a Win32 TLS slot rather than in a
// thread_local: mingw's thread_local allocates on a thread's first use, and
// the handler also runs on threads that never entered a capture, perhaps
// while the faulting code holds the heap lock. TlsGetValue never allocates.
#include <windows.h>

#include <csetjmp>

#include "frame/platform.h"

namespace zelvik::platform {
namespace {

DWORD captureSlot = TLS_OUT_OF_INDEXES;
PVOID installedHandler = nullptr;

// TlsGetValue clears the thread's Win32 last error, which belongs to the
// host, so both keep it as they found it.
FaultCapture* innermostCapture() {
  const DWORD hostError = GetLastError();
  auto* capture = static_cast<FaultCapture*>(TlsGetValue(captureSlot));
  SetLastError(hostError);
  return capture;
}

void setInnermostCapture(FaultCapture* capture) {
  const DWORD hostError = GetLastError();
  TlsSetValue(captureSlot, capture);
  SetLastError(hostError);
}

// Processor faults only. A stack overflow leaves no stack to resume on, and
// the other error-severity exceptions (heap corruption, invalid handles,
// another runtime's exceptions) are not the guarded code's to swallow.
bool isProcessorFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW: return true;
    default: return false;
  }
}

void copyFault(const EXCEPTION_POINTERS* info, FaultRecord& out) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  out.code = record->ExceptionCode;
  out.flags = record->ExceptionFlags;
  out.address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  out.parameterCount = record->NumberParameters;
  if (out.parameterCount > EXCEPTION_MAXIMUM_PARAMETERS) out.parameterCount = EXCEPTION_MAXIMUM_PARAMETERS;
  for (uint32_t i = 0; i < out.parameterCount; ++i) out.parameters[i] = record->ExceptionInformation[i];
  const CONTEXT* context = info->ContextRecord;
  out.registerHexDigits = 8;
  out.registerCount = 9;
  out.registers[0] = {"EAX", context->Eax};
  out.registers[1] = {"ECX", context->Ecx};
  out.registers[2] = {"EDX", context->Edx};
  out.registers[3] = {"EBX", context->Ebx};
  out.registers[4] = {"ESI", context->Esi};
  out.registers[5] = {"EDI", context->Edi};
  out.registers[6] = {"EBP", context->Ebp};
  out.registers[7] = {"ESP", context->Esp};
  out.registers[8] = {"EIP", context->Eip};
}

LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
  FaultCapture* capture = innermostCapture();
  if (capture == nullptr || !isProcessorFault(info->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  capture->record = FaultRecord{};
  copyFault(info, capture->record);
  setInnermostCapture(capture->outer);
  longjmp(capture->resume, 1);
}

}  // namespace

void installFaultHandler() {
  if (installedHandler != nullptr) return;
  captureSlot = TlsAlloc();
  // Without a slot no capture can be found, so no handler is installed and
  // entering a capture does nothing: faults then reach the host unchanged.
  if (captureSlot != TLS_OUT_OF_INDEXES) installedHandler = AddVectoredExceptionHandler(1, onException);
}

void uninstallFaultHandler() {
  if (installedHandler == nullptr) return;
  RemoveVectoredExceptionHandler(installedHandler);
  installedHandler = nullptr;
  TlsFree(captureSlot);
  captureSlot = TLS_OUT_OF_INDEXES;
}

void enterFaultCapture(FaultCapture* capture) {
  capture->outer = innermostCapture();
  asm volatile("" ::: "memory");
  setInnermostCapture(capture);
  asm volatile("" ::: "memory");
}

void leaveFaultCapture(FaultCapture* capture) {
  asm volatile("" ::: "memory");
  setInnermostCapture(capture->outer);
  asm volatile("" ::: "memory");
}

}  // namespace zelvik::platform
