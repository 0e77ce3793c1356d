// Error codes of ZVException: fixed numbers, each with exactly one code string
// ("x" and the name). Raise sites pass both; the ZV_THROW and ZV_ASSERT macros
// of ZVException.h take the name and supply the number and the string.
//
// ZORVIK_ERROR_CODES(X) expands X(number, name) once per code in use; numbers
// not listed do not occur.
#ifndef ZORVIK_CORE_ZVERROR_CODES_H
#define ZORVIK_CORE_ZVERROR_CODES_H

#include <cstdint>

#define ZORVIK_ERROR_CODES(X) \
  X(1, xFailed) \
  X(2, xDNSLookupFailed) \
  X(3, xCreateSocketFailed) \
  X(4, xConnectFailed) \
  X(6, xSendDisconnected) \
  X(7, xInsufficientData) \
  X(9, xHTTPBadResult) \
  X(10, xXMLParseFailed) \
  X(11, xBadXML) \
  X(12, xDuplicateDirectoryEntry) \
  X(13, xInvalidFilename) \
  X(14, xInvalidDirectory) \
  X(15, xFileOpenFailed) \
  X(16, xFileWriteFailed) \
  X(18, xFileExists) \
  X(19, xFileNotFound) \
  X(20, xFileRenameFailed) \
  X(23, xClientDisconnected) \
  X(29, xInvalidSettingsData) \
  X(30, xCorruptedSettingsData) \
  X(31, xSettingsDataPermissions) \
  X(32, xCreateDirectoryFailed) \
  X(33, xAlreadyConfigured) \
  X(37, xOperationAborted) \
  X(38, xInvalidEncryptionHeader) \
  X(39, xUnknownEncryptionKey) \
  X(40, xSettingsDecryptionFailed) \
  X(41, xSettingsEncryptionFailed) \
  X(43, xRecvDisconnected) \
  X(44, xSendCutoff) \
  X(45, xBindSocketFailed) \
  X(46, xListenSocketFailed) \
  X(47, xInvalidHTTPRequest) \
  X(48, xCopyWriteFailed) \
  X(49, xFileTooLarge) \
  X(50, xParseHeaderFailed) \
  X(52, xDriveUnmapFailed) \
  X(53, xDriveMapFailed) \
  X(55, xSocketTimeout) \
  X(56, xSSLConnectFailed) \
  X(59, xHTTPRequestFailed) \
  X(60, xRemoteFileCopyFailed) \
  X(61, xAccountLoginFailed) \
  X(66, xMissingContentVerification) \
  X(67, xContentVerificationFailed) \
  X(68, xVolumeSnapshotFailed) \
  X(69, xMissingDirCreated) \
  X(70, xResourceForkFixed) \
  X(71, xConsistencyCheck) \
  X(75, xSettingsPasswordInvalid) \
  X(76, xFileReadFailed) \
  X(77, xMissingResumeOffset) \
  X(78, xInflateError) \
  X(79, xDeflateError) \
  X(81, xMissingDirectory) \
  X(83, xDatabaseFailure) \
  X(84, xParentDirectoryNotFound) \
  X(85, xMissingMarker) \
  X(86, xInvalidPath) \
  X(87, xNotSupported) \
  X(88, xRandomKeyGenerationFailed) \
  X(89, xAssertFailed) \
  X(90, xBucketNotFound) \
  X(91, xIncorrectBucketPassword) \
  X(92, xResumeDataMismatch) \
  X(93, xCreateCacheDirectoryFailed) \
  X(95, xUpgradeErrorsOccurred) \
  X(96, xInvalidOnlineCheckResult) \
  X(97, xAccessDenied) \
  X(99, xNetworkShareAccessDenied) \
  X(100, xOpenNetworkShareFailed) \
  X(102, xRequestSignDenied) \
  X(103, xDatabaseCorrupt) \
  X(104, xDuplicateBucketInConfig) \
  X(105, xKeyNotFound) \
  X(107, xServiceNotInstalled) \
  X(108, xServiceNotRunning) \
  X(109, xServiceTransport) \
  X(110, xBadObjectHandle) \
  X(111, xXMLCreationError) \
  X(112, xMethodCallBeforeHello) \
  X(113, xMethodNotFound) \
  X(114, xNotImplemented) \
  X(115, xValueTypeMismatch) \
  X(117, xInvalidBucketID) \
  X(119, xUnknownColumn) \
  X(120, xHelloMismatch) \
  X(121, xInvalidMarker) \
  X(122, xMountFailed) \
  X(124, xUpdateFailed) \
  X(125, xInvalidUTF8) \
  X(126, xEncryptedFilesNotSupported) \
  X(127, xDatabaseCantOpen) \
  X(128, xInvalidBucketName) \
  X(129, xManagerNotAvailable) \
  X(131, xInvalidVolumeLabel) \
  X(133, xMissingBackupVault) \
  X(134, xGatewayTransport) \
  X(135, xBackupVaultMismatch) \
  X(136, xInvalidXmlRpcClient) \
  X(137, xSignError) \
  X(138, xBackupDatabaseUnavailable) \
  X(142, xNoBackupVaultConfigured) \
  X(143, xCreateHardlinkFailed) \
  X(144, xOverwriteFailed) \
  X(145, xFileDeleteFailed) \
  X(146, xMissingRestoreFile) \
  X(147, xUpdateCheckInfo) \
  X(148, xSoftwareUpdateAvailable) \
  X(149, xStartUpdateFailed) \
  X(150, xScriptReturnedError) \
  X(151, xDatabaseSchemaInvalid) \
  X(152, xBackupDatabaseIntegrityCheck) \
  X(153, xLetterCaseConflict) \
  X(156, xInvalidFileData) \
  X(159, xMissingLoginInformation) \
  X(160, xExcessRestoreData) \
  X(161, xInvalidBlockData) \
  X(162, xDriveNotFound) \
  X(163, xFileDecompressFailed) \
  X(165, xLowDiskSpace) \
  X(167, xBackupVacuumFailed) \
  X(168, xBackupAnalyzeFailed) \
  X(171, xBackupVaultUploadFailed) \
  X(172, xBackupVaultValidationFailed) \
  X(174, xConfigBackupFailed)

namespace ZVCode {
enum : int32_t {
#define ZORVIK_ERROR_CODE_ENUM(number, name) name = number,
  ZORVIK_ERROR_CODES(ZORVIK_ERROR_CODE_ENUM)
#undef ZORVIK_ERROR_CODE_ENUM
};
}  // namespace ZVCode

// The code string of a code in the table ("xFailed" for 1), or null for a
// number that does not occur.
const char* ZVErrorCodeString(int32_t code);

// Number of codes in the table.
int ZVErrorCodeCount();

#endif  // ZORVIK_CORE_ZVERROR_CODES_H
