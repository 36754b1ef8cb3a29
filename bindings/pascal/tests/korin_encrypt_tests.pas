{ The Pascal unit against the built library, under fpcunit, on POSIX systems
  and on Windows. Where Windows has no counterpart of a POSIX fact (modes,
  owners, FIFOs, errno numbers) a test states what Windows does instead. }
program korin_encrypt_tests;

{$MODE DELPHI}
{$MODESWITCH NESTEDPROCVARS}

uses
{$IFDEF UNIX}
  cwstring, { the RTL's conversions for code pages the unit leaves to it }
  BaseUnix,
{$ENDIF}
{$IFDEF MSWINDOWS}
  Windows,
{$ENDIF}
  Classes, SysUtils, Process, fpcunit, testregistry, consoletestrunner, korin_encrypt;

const
  Key = 'a key of some length';
  { Every byte one more than Key's: each decoded byte is off by one, so the
    checksum of a text shorter than 256 bytes cannot match by chance. }
  WrongKey = 'b!lfz!pg!tpnf!mfohui';
  { "Gruesse aus Koeln" with umlauts and sharp s, and its key "Schluessel",
    both in UTF-8, encrypted at a fixed second. }
  KnownPlain = 'Gr'#$C3#$BC#$C3#$9F'e aus K'#$C3#$B6'ln';
  KnownKey = 'Schl'#$C3#$BC'ssel';
  KnownCipher = '2604071237403a3418c692d9f248efd24b31efd9';

type
  TTextTest = class(TTestCase)
  published
    procedure KnownCipherTextDecrypts;
    procedure EveryNonzeroByteRoundTrips;
    procedure MatchesIgnoresAsciiCaseOnly;
    procedure VersionText;
    procedure TextFamilyWritesResultTexts;
    procedure ResultsWriteOverOnlyTheCallersOwnString;
  end;

  { A test with a scratch folder of its own, removed after it. }
  TScratchTest = class(TTestCase)
  protected
    FFolder: string;
    procedure SetUp; override;
    procedure TearDown; override;
  end;

  TFailureTest = class(TScratchTest)
  protected
    procedure SetUp; override;
  published
    procedure WrongKeyRaisesChecksumMismatch;
    procedure ShortKeyRaisesTheOperationsCode;
    procedure NulBytesAreRefusedNotCut;
  end;

  TFileTest = class(TScratchTest)
  published
    procedure BinaryAndTextFilesRoundTrip;
  end;

{$IFDEF MSWINDOWS}
type
  TMode = Cardinal;

function CreateHardLinkW(NewName, Existing: PWideChar; Security: Pointer): BOOL; stdcall;
  external 'kernel32' name 'CreateHardLinkW';

{ A path of the tests, whose non-ASCII names are UTF-8, as Windows takes it. }
function Wide(const Path: RawByteString): UnicodeString;
begin
  Result := UTF8Decode(Path);
end;
{$ENDIF}

function ScratchFolder: string;
begin
  Result := IncludeTrailingPathDelimiter(GetTempDir(False)) +
    Format('korin_pascal_%d_%d', [GetProcessID, Random(1000000)]);
  ForceDirectories(Result);
  Result := IncludeTrailingPathDelimiter(Result);
end;

{ Removes Folder and what it holds: files, links (dangling ones too), FIFOs
  and folders with what they hold. }
{$IFDEF MSWINDOWS}
procedure RemoveWide(const Path: UnicodeString);
var
  Found: TUnicodeSearchRec;
begin
  if FindFirst(Path + '*', faAnyFile, Found) = 0 then
  begin
    repeat
      if (Found.Name <> '.') and (Found.Name <> '..') then
        if Found.Attr and faDirectory <> 0 then
          RemoveWide(Path + Found.Name + '\')
        else
        begin
          SetFileAttributesW(PWideChar(Path + Found.Name), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(PWideChar(Path + Found.Name));
        end;
    until FindNext(Found) <> 0;
    FindClose(Found);
  end;
  RemoveDirectoryW(PWideChar(Path));
end;

procedure RemoveFolder(const Folder: string);
begin
  RemoveWide(Wide(Folder));
end;
{$ELSE}
procedure RemoveFolder(const Folder: string);
var
  Listing: PDir;
  Entry: PDirent;
  Name: string;
begin
  Listing := fpOpenDir(Folder);
  if Listing <> nil then
  begin
    repeat
      Entry := fpReadDir(Listing^);
      if Entry <> nil then
      begin
        Name := PAnsiChar(@Entry^.d_name[0]);
        if (Name <> '.') and (Name <> '..') and (fpUnlink(Folder + Name) <> 0) then
          RemoveFolder(Folder + Name + '/');
      end;
    until Entry = nil;
    fpCloseDir(Listing^);
  end;
  RemoveDir(Folder);
end;
{$ENDIF}

{ Files by the tests' paths, whose non-ASCII names are UTF-8. }
{$IFDEF MSWINDOWS}
procedure WriteBytes(const Path: string; const Data: AnsiString);
var
  Handle: THandle;
begin
  Handle := FileCreate(Wide(Path));
  if Handle = feInvalidHandle then
    raise EFCreateError.CreateFmt('cannot create %s', [Path]);
  try
    if (Data <> '') and (FileWrite(Handle, Data[1], Length(Data)) <> Length(Data)) then
      raise EWriteError.CreateFmt('cannot write %s', [Path]);
  finally
    FileClose(Handle);
  end;
end;

function ReadBytes(const Path: string): AnsiString;
var
  Handle: THandle;
  Size: Int64;
begin
  Handle := FileOpen(Wide(Path), fmOpenRead or fmShareDenyNone);
  if Handle = feInvalidHandle then
    raise EFOpenError.CreateFmt('cannot open %s', [Path]);
  try
    Size := FileSeek(Handle, Int64(0), fsFromEnd);
    FileSeek(Handle, 0, fsFromBeginning);
    SetLength(Result, Size);
    if (Size > 0) and (FileRead(Handle, Result[1], Size) <> Size) then
      raise EReadError.CreateFmt('cannot read %s', [Path]);
  finally
    FileClose(Handle);
  end;
end;
{$ELSE}
procedure WriteBytes(const Path: string; const Data: AnsiString);
var
  Stream: TFileStream;
begin
  Stream := TFileStream.Create(Path, fmCreate);
  try
    if Data <> '' then
      Stream.WriteBuffer(Data[1], Length(Data));
  finally
    Stream.Free;
  end;
end;

function ReadBytes(const Path: string): AnsiString;
var
  Stream: TFileStream;
begin
  Stream := TFileStream.Create(Path, fmOpenRead);
  try
    SetLength(Result, Stream.Size);
    if Stream.Size > 0 then
      Stream.ReadBuffer(Result[1], Stream.Size);
  finally
    Stream.Free;
  end;
end;
{$ENDIF}

function CipherLooksRight(const Cipher: AnsiString; PlainLength: Integer): Boolean;
var
  I: Integer;
begin
  Result := Length(Cipher) = KorinCipherTextSize(PlainLength) - 1;
  for I := 1 to Length(Cipher) do
    if not (Cipher[I] in ['0'..'9', 'a'..'f']) then
      Result := False;
end;

{ TTextTest }

procedure TTextTest.KnownCipherTextDecrypts;
begin
  AssertEquals(KnownPlain, KorinDecryptText(KnownCipher, KnownKey));
  AssertTrue(KorinMatches(KnownCipher, KnownPlain, KnownKey));
end;

procedure TTextTest.EveryNonzeroByteRoundTrips;
var
  Plain, Cipher: AnsiString;
  I: Integer;
begin
  SetLength(Plain, 255);
  for I := 1 to 255 do
    Plain[I] := AnsiChar(I);
  Cipher := KorinEncryptText(Plain, Key);
  AssertTrue('cipher text of 6 + 2n hexadecimal digits', CipherLooksRight(Cipher, 255));
  AssertEquals(Plain, KorinDecryptText(Cipher, Key));
end;

procedure TTextTest.MatchesIgnoresAsciiCaseOnly;
type
  TCase = record
    Plain: AnsiString;
    Expected: Boolean;
  end;
const
  Cases: array[0..5] of TCase = (
    (Plain: 'Mixed Case Text'; Expected: True),
    (Plain: 'MIXED CASE TEXT'; Expected: True),
    (Plain: 'mixed case text'; Expected: True),
    (Plain: 'Mixed Case Tex'; Expected: False),
    (Plain: 'Mixed Case Text!'; Expected: False),
    (Plain: ''; Expected: False));
var
  Cipher: AnsiString;
  I: Integer;
begin
  Cipher := KorinEncryptText('Mixed Case Text', Key);
  for I := Low(Cases) to High(Cases) do
    AssertEquals(string(Cases[I].Plain), Cases[I].Expected,
      KorinMatches(Cipher, Cases[I].Plain, Key));
  { A-umlaut and a-umlaut in UTF-8: not ASCII letters, so not folded. }
  AssertFalse(KorinMatches(KorinEncryptText(#$C3#$84, Key), #$C3#$A4, Key));
end;

procedure TTextTest.VersionText;
begin
  AssertEquals('1.05 22/08/2000 PQT', KorinVersion);
end;

procedure TTextTest.TextFamilyWritesResultTexts;
var
  Output: array[0..63] of AnsiChar;
  ResultText: array[0..KORIN_RESULT_TEXT_SIZE - 1] of AnsiChar;
begin
  pencrypt('', Output, Key, ResultText);
  AssertEquals('-4', AnsiString(PAnsiChar(@ResultText[0])));
  pencrypt('text', Output, 'four', ResultText);
  AssertEquals('-3', AnsiString(PAnsiChar(@ResultText[0])));
  pdecrypt('01', Output, Key, ResultText);
  AssertEquals('-6', AnsiString(PAnsiChar(@ResultText[0])));
  pdecrypt(KnownCipher, Output, KnownKey, ResultText);
  AssertEquals('0', AnsiString(PAnsiChar(@ResultText[0])));
  AssertEquals(KnownPlain, AnsiString(PAnsiChar(@Output[0])));
end;

{ A result is written over the string the caller's variable held where that
  is the variable's own: a string another variable shares, a constant and
  the argument itself keep their texts, and a longer or shorter string gives
  way to one of the result's length. }
procedure TTextTest.ResultsWriteOverOnlyTheCallersOwnString;
const
  Constant: RawByteString = 'a constant';
var
  Plain, Cipher, Target, Other: RawByteString;
  Held: Integer;
begin
  Plain := StringOfChar('p', 300);
  Cipher := KorinEncryptText(Plain, Key);
  for Held := 0 to 3 do
  begin
    { What the variable holds: a constant; a string another variable shares;
      a longer and a shorter string of its own. }
    case Held of
      0: Target := Constant;
      1: begin
           Target := StringOfChar('s', 1000);
           Other := Target;
         end;
      2: Target := StringOfChar('o', 2000);
      3: Target := StringOfChar('o', 20);
    end;
    Target := KorinDecryptText(Cipher, Key);
    AssertEquals(Format('decrypt over case %d', [Held]), string(Plain), string(Target));
    Target := KorinEncryptText(Plain, Key);
    AssertEquals(Format('encrypt over case %d', [Held]), string(Plain), string(KorinDecryptText(Target, Key)));
  end;
  AssertEquals('a constant', string(Constant));
  AssertEquals(StringOfChar('s', 1000), string(Other));
  { An argument as the variable of the result. }
  Target := Cipher;
  Target := KorinDecryptText(Target, Key);
  AssertEquals(string(Plain), string(Target));
  Target := KorinEncryptText(Target, Key);
  AssertEquals(string(Plain), string(KorinDecryptText(Target, Key)));
end;

{ TScratchTest }

procedure TScratchTest.SetUp;
begin
  FFolder := ScratchFolder;
end;

procedure TScratchTest.TearDown;
begin
  RemoveFolder(FFolder);
end;

{ TFailureTest }

procedure TFailureTest.SetUp;
begin
  inherited SetUp;
  WriteBytes(FFolder + 'plain.bin', #0#1'binary'#$FF#13#10);
  KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'plain.enc', Key);
end;

{ Runs Call and checks that it raised EKorinError for Operation with Code. }
procedure ExpectFailure(const Name, Operation: string; Code: LongInt; Call: TProcedure);
var
  Raised: Boolean;
begin
  Raised := False;
  try
    Call;
  except
    on Error: EKorinError do
    begin
      Raised := True;
      TAssert.AssertEquals(Name + ': operation', Operation, Error.Operation);
      TAssert.AssertEquals(Name + ': code', Code, Error.Code);
      TAssert.AssertTrue(Name + ': message names the operation',
        Pos(Operation + ': ', Error.Message) = 1);
    end;
  end;
  TAssert.AssertTrue(Name + ': raised EKorinError', Raised);
end;

var
  Folder: string;  { the current failure test's scratch folder, for the calls below }

procedure DecryptWithWrongKey;
begin
  KorinDecryptText(KorinEncryptText('stored text', Key), WrongKey);
end;

procedure CompareWithWrongKey;
begin
  KorinMatches(KnownCipher, KnownPlain, WrongKey);
end;

procedure DecryptFileWithWrongKey;
begin
  KorinDecryptFile(Folder + 'plain.enc', Folder + 'out', WrongKey);
end;

procedure EncryptShortKey;
begin
  KorinEncryptText('text', 'four');
end;

procedure DecryptShortKey;
begin
  KorinDecryptText(KnownCipher, 'four');
end;

procedure CompareShortKey;
begin
  KorinMatches(KnownCipher, 'x', 'four');
end;

procedure EncryptFileShortKey;
begin
  KorinEncryptFile(Folder + 'plain.bin', Folder + 'out', 'four');
end;

procedure DecryptFileShortKey;
begin
  KorinDecryptFile(Folder + 'plain.enc', Folder + 'out', 'four');
end;

procedure EncryptWithNulInKey;
begin
  KorinEncryptText('text', Key + #0'tail');
end;

procedure CompareWithNulInPlain;
begin
  KorinMatches(KnownCipher, 'text'#0'more', Key);
end;

procedure TFailureTest.WrongKeyRaisesChecksumMismatch;
begin
  Folder := FFolder;
  WriteBytes(FFolder + 'out', 'old content');
  ExpectFailure('text', 'decrypt', KORIN_DECRYPT_CHECKSUM_MISMATCH, DecryptWithWrongKey);
  ExpectFailure('compare', 'compare', KORIN_DECRYPT_CHECKSUM_MISMATCH, CompareWithWrongKey);
  ExpectFailure('file', 'decrypt_file', KORIN_FILE_CHECKSUM_MISMATCH, DecryptFileWithWrongKey);
  AssertEquals('output as it was', 'old content', ReadBytes(FFolder + 'out'));
end;

procedure TFailureTest.ShortKeyRaisesTheOperationsCode;
begin
  Folder := FFolder;
  ExpectFailure('encrypt', 'encrypt', KORIN_ENCRYPT_KEY_TOO_SHORT, EncryptShortKey);
  ExpectFailure('decrypt', 'decrypt', KORIN_DECRYPT_KEY_TOO_SHORT, DecryptShortKey);
  ExpectFailure('compare', 'compare', KORIN_DECRYPT_KEY_TOO_SHORT, CompareShortKey);
  ExpectFailure('encrypt_file', 'encrypt_file', KORIN_FILE_KEY_TOO_SHORT, EncryptFileShortKey);
  ExpectFailure('decrypt_file', 'decrypt_file', KORIN_FILE_KEY_TOO_SHORT, DecryptFileShortKey);
end;

procedure TFailureTest.NulBytesAreRefusedNotCut;
begin
  ExpectFailure('key', 'encrypt', KORIN_EMBEDDED_NUL, EncryptWithNulInKey);
  ExpectFailure('plain', 'compare', KORIN_EMBEDDED_NUL, CompareWithNulInPlain);
end;

{ TFileTest }

procedure TFileTest.BinaryAndTextFilesRoundTrip;
var
  Data, Cipher: AnsiString;
  I: Integer;
begin
  SetLength(Data, 256 * 8);
  for I := 1 to Length(Data) do
    Data[I] := AnsiChar((I - 1) mod 256);
  Data := Data + #0#0#13#10#13;
  WriteBytes(FFolder + 'data.bin', Data);
  KorinEncryptFile(FFolder + 'data.bin', FFolder + 'data.enc', Key);
  AssertTrue('cipher-text file', CipherLooksRight(ReadBytes(FFolder + 'data.enc'), Length(Data)));
  KorinDecryptFile(FFolder + 'data.enc', FFolder + 'data.out', Key);
  AssertTrue('binary file comes back', Data = ReadBytes(FFolder + 'data.out'));

  WriteBytes(FFolder + 'text.txt', KnownPlain + #13#10);
  KorinEncryptFile(FFolder + 'text.txt', FFolder + 'text.enc', KnownKey);
  Cipher := ReadBytes(FFolder + 'text.enc');
  AssertEquals('a file cipher text is a text cipher text', KnownPlain + #13#10,
    KorinDecryptText(Cipher, KnownKey));
  KorinDecryptFile(FFolder + 'text.enc', FFolder + 'text.out', KnownKey);
  AssertEquals(KnownPlain + #13#10, ReadBytes(FFolder + 'text.out'));
end;

type
  { What a call raised: ErrorClass is '' when it raised nothing. }
  TOutcome = record
    ErrorClass: string;
    Message: string;
    Code: LongInt;
    Reason: string;
    FileName: RawByteString;
    OSErrorCode: LongInt;
  end;
  TCall = procedure is nested;

function Outcome(Call: TCall): TOutcome;
begin
  Result := Default(TOutcome);
  try
    Call;
  except
    on Error: Exception do
    begin
      Result.ErrorClass := Error.ClassName;
      Result.Message := Error.Message;
      if Error is EKorinError then
      begin
        Result.Code := EKorinError(Error).Code;
        Result.Reason := EKorinError(Error).Reason;
      end;
      if Error is EKorinFileError then
      begin
        Result.FileName := EKorinFileError(Error).FileName;
        Result.OSErrorCode := EKorinFileError(Error).OSErrorCode;
      end;
    end;
  end;
end;

{ Text as its bytes in code page 1252, the way a legacy host keeps it. }
function Windows1252(const Bytes: RawByteString): RawByteString;
begin
  Result := Bytes;
  SetCodePage(Result, 1252, False);
end;

function Hex(const Bytes: RawByteString): string;
var
  I: Integer;
begin
  Result := '';
  for I := 1 to Length(Bytes) do
    Result := Result + IntToHex(Ord(Bytes[I]), 2);
end;

procedure AssertBytes(const Name: string; const Expected, Actual: RawByteString);
begin
  TAssert.AssertEquals(Name, Hex(Expected), Hex(Actual));
end;

procedure AssertText(const Name: string; const Expected, Actual: UnicodeString);
begin
  TAssert.AssertEquals(Name, string(UTF8Encode(Expected)), string(UTF8Encode(Actual)));
end;

const
  { Two texts and their keys in Windows-1252, encrypted at fixed seconds. }
  Cp1252Cipher = '9d034d01bdbfa31cdf082d31e39fc2392e';
  Cp1252Key = 'Schl'#$FC'ssel';
  Cp1252Plain = 'Gr'#$FC#$DF'e aus K'#$F6'ln';
  Cp1252DashCipher = '700bc893adafa1f92f5b7162645a1bacada8b768e26f6bd5bcba';
  Cp1252DashKey = 'M'#$FC'ller-Kennwort';
  { "Strasse 5, Zuerich - Buero" with the sharp s, umlauts and an en dash. }
  Cp1252DashPlain = 'Stra'#$DF'e 5, Z'#$FC'rich '#$96' B'#$FC'ro';
  Cp1252DashPlainUtf8 = 'Stra'#$C3#$9F'e 5, Z'#$C3#$BC'rich '#$E2#$80#$93' B'#$C3#$BC'ro';

type
  TCipherCheckTest = class(TTestCase)
  published
    procedure WhiteSpaceAroundIsDropped;
    procedure MalformedTextsAreNotCipherTexts;
    procedure EmptyTextGoesToTheLibrary;
    procedure LenientLeavesTheFieldsToTheLibrary;
    procedure StringsReachTheLibraryAsUtf8;
  end;

  TCodePageTest = class(TTestCase)
  published
    procedure Windows1252TextsInTheirBytes;
    procedure Windows1252TextsAsUnicode;
    procedure Utf8IsTheDefault;
    procedure CharactersTheCodePageLacksAreRefused;
    procedure BytesTheCodePageLacksAreRefused;
    procedure OtherCodePagesThroughTheRtl;
  end;

  TSizeTest = class(TTestCase)
  published
    procedure SizesDoNotOverflow;
    procedure TooLongATextIsRefused;
  end;

  TOutputTest = class(TScratchTest)
  private
{$IFDEF UNIX}
    FUmask: TMode;
{$ENDIF}
    procedure AssertNames(const Expected: string);
    procedure AssertMode(const Name, Path: string; Expected: TMode);
  protected
    procedure SetUp; override;
{$IFDEF UNIX}
    procedure TearDown; override;
{$ENDIF}
  published
    procedure FailuresLeaveTheOutputAsItWas;
{$IFDEF MSWINDOWS}
    { Windows keeps no modes or owners: attributes and access lists instead. }
    procedure NewOutputsGetTheirOwnAttributes;
    procedure ReplacedOutputsKeepTheirAttributes;
    procedure ReplacedOutputsKeepTheirAccessList;
    procedure ReadOnlyOutputsAreRefused;
{$ELSE}
    procedure NewOutputsGetTheirOwnMode;
    procedure ReplacedOutputsKeepTheCallersMode;
    procedure OthersOutputsGoBackToTheirOwner;
{$ENDIF}
    procedure TheInputIsNeverItsOutput;
    procedure DevicesAreWrittenDirectly;
    procedure SystemFaultsNameTheFile;
    procedure NulInAPathIsAPathFault;
    procedure NonAsciiPathsGoAsTheirBytes;
    procedure HardLinkedOutputsNeedForce;
  end;

  TLibraryTest = class(TScratchTest)
  published
    procedure FindsTheLibraryWhereTheUnitSays;
  end;

{ TCipherCheckTest }

procedure TCipherCheckTest.WhiteSpaceAroundIsDropped;
var
  Cipher: RawByteString;
begin
  Cipher := KorinEncryptText('stored text', Key);
  AssertEquals('stored text', KorinDecryptText(' ' + Cipher + #10, Key));
  AssertEquals('stored text', KorinDecryptText(#9#13#10#11#12 + Cipher + #13#10, Key));
  AssertTrue(KorinMatches(' ' + Cipher + #10, 'STORED TEXT', Key));
  AssertText('UnicodeString', 'stored text',
    KorinDecryptText(UnicodeString(' ' + Cipher + #10), UnicodeString(Key)));
end;

procedure TCipherCheckTest.MalformedTextsAreNotCipherTexts;
type
  TCase = record
    Cipher: RawByteString;
    Reason: string;
  end;
const
  Cases: array[0..7] of TCase = (
    (Cipher: 'N/A'; Reason: 'character 1 (''N'') is not a hexadecimal digit'),
    (Cipher: 'zz'; Reason: 'character 1 (''z'') is not a hexadecimal digit'),
    (Cipher: '12z'; Reason: 'character 3 (''z'') is not a hexadecimal digit'),
    (Cipher: ' 2604071237403a34 18c6 '; Reason: 'character 17 (byte 0x20) is not a hexadecimal digit'),
    (Cipher: '260407'#$C3#$A9'00'; Reason: 'character 7 (byte 0xc3) is not a hexadecimal digit'),
    (Cipher: '2604'#0'07'; Reason: 'character 5 (byte 0x00) is not a hexadecimal digit'),
    (Cipher: '26040'; Reason: 'it is shorter than six characters'),
    (Cipher: '2604071'; Reason: 'it has an odd number of characters'));
var
  I: Integer;
  Got: TOutcome;

  procedure Decrypt;
  begin
    KorinDecryptText(Cases[I].Cipher, KnownKey);
  end;

  procedure Matches;
  begin
    KorinMatches(Cases[I].Cipher, KnownPlain, KnownKey);
  end;

  procedure DecryptUnicode;
  begin
    KorinDecryptText(UnicodeString(Cases[I].Cipher), UnicodeString(Key));
  end;

begin
  for I := Low(Cases) to High(Cases) do
  begin
    Got := Outcome(Decrypt);
    AssertEquals(Cases[I].Reason + ': code', KORIN_NOT_A_CIPHER_TEXT, Got.Code);
    AssertEquals('decrypt: ' + KorinMessage('decrypt', KORIN_NOT_A_CIPHER_TEXT) + ': ' +
      Cases[I].Reason + ' (102)', Got.Message);
    AssertEquals(Cases[I].Reason, Got.Reason);
    Got := Outcome(Matches);
    AssertEquals('compare: ' + KorinMessage('compare', KORIN_NOT_A_CIPHER_TEXT) + ': ' +
      Cases[I].Reason + ' (102)', Got.Message);
    if Pos(#$C3, Cases[I].Cipher) = 0 then
    begin
      Got := Outcome(DecryptUnicode);
      AssertEquals('UnicodeString: ' + Cases[I].Reason, Cases[I].Reason, Got.Reason);
    end;
  end;
end;

procedure TCipherCheckTest.EmptyTextGoesToTheLibrary;
const
  Ciphers: array[0..2] of RawByteString = ('', ' ', #13#10#9);
var
  I: Integer;
  Got: TOutcome;

  procedure Decrypt;
  begin
    KorinDecryptText(Ciphers[I], Key);
  end;

  procedure Matches;
  begin
    KorinMatches(Ciphers[I], 'x', Key);
  end;

begin
  for I := Low(Ciphers) to High(Ciphers) do
  begin
    AssertEquals('decrypt', KORIN_DECRYPT_CIPHER_EMPTY, Outcome(Decrypt).Code);
    Got := Outcome(Matches);
    AssertEquals('compare', 'compare: ' + KorinMessage('compare', KORIN_DECRYPT_CIPHER_EMPTY) +
      ' (-2)', Got.Message);
  end;
end;

procedure TCipherCheckTest.LenientLeavesTheFieldsToTheLibrary;
var
  Got: TOutcome;

  procedure Damaged;
  begin
    KorinDecryptText(' zz00000000'#10, Key, True);
  end;

begin
  { The library reads too short a text as holding nothing, and the header of
    a damaged one fails its checksum. }
  AssertEquals('', KorinDecryptText('zz', Key, True));
  AssertEquals('', KorinDecryptText(' N/A ', Key, True));
  AssertText('UnicodeString', '', KorinDecryptText(UnicodeString('N/A'), UnicodeString(Key), CP_UTF8, True));
  AssertFalse(KorinMatches('zz', 'x', Key, True));
  Got := Outcome(Damaged);
  AssertEquals('EKorinError', Got.ErrorClass);
  AssertEquals(KORIN_DECRYPT_CHECKSUM_MISMATCH, Got.Code);
end;

procedure TCipherCheckTest.StringsReachTheLibraryAsUtf8;
type
  TCase = record
    Name: string;
    Cipher: UnicodeString;
    Utf8: RawByteString;
    StrictCode, LenientCode: LongInt;  { Lenient: 1 where the format's reading decides }
  end;
const
  Decides = 1;
var
  Made: RawByteString;
  Cases: array[0..6] of TCase;
  I: Integer;
  Lenient: Boolean;
  AsText, AsBytes: TOutcome;

  procedure Put(Index: Integer; const Name: string; const Cipher: UnicodeString;
    const Utf8: RawByteString; StrictCode, LenientCode: LongInt);
  begin
    Cases[Index].Name := Name;
    Cases[Index].Cipher := Cipher;
    Cases[Index].Utf8 := Utf8;
    Cases[Index].StrictCode := StrictCode;
    Cases[Index].LenientCode := LenientCode;
  end;

  function Head: RawByteString;
  begin
    Result := Copy(Made, 1, 10);
  end;

  function Tail: RawByteString;
  begin
    Result := Copy(Made, 12, MaxInt);
  end;

  procedure DecryptText;
  begin
    KorinDecryptText(Cases[I].Cipher, UnicodeString(Key), CP_UTF8, Lenient);
  end;

  procedure DecryptBytes;
  begin
    KorinDecryptText(Cases[I].Utf8, Key, Lenient);
  end;

  procedure MatchesText;
  begin
    KorinMatches(Cases[I].Cipher, UnicodeString('stored text'), UnicodeString(Key), CP_UTF8, Lenient);
  end;

begin
  Made := KorinEncryptText('stored text', Key);
  { U+0135 cut to a byte would be $35, the digit 5; the emoji and the lone
    surrogate (as U+FFFD) are several bytes. }
  Put(0, 'NUL', UnicodeString(Head) + #0 + UnicodeString(Tail), Head + #0 + Tail,
    KORIN_NOT_A_CIPHER_TEXT, KORIN_EMBEDDED_NUL);
  Put(1, 'U+00A0', UnicodeString(Head) + WideChar($00A0) + UnicodeString(Tail),
    Head + #$C2#$A0 + Tail, KORIN_NOT_A_CIPHER_TEXT, Decides);
  Put(2, 'U+0135', UnicodeString(Head) + WideChar($0135) + UnicodeString(Tail),
    Head + #$C4#$B5 + Tail, KORIN_NOT_A_CIPHER_TEXT, Decides);
  Put(3, 'emoji', UnicodeString(Head) + WideChar($D83D) + WideChar($DE00) + UnicodeString(Tail),
    Head + #$F0#$9F#$98#$80 + Tail, KORIN_NOT_A_CIPHER_TEXT, Decides);
  Put(4, 'lone surrogate', UnicodeString(Head) + WideChar($D800) + UnicodeString(Tail),
    Head + #$EF#$BF#$BD + Tail, KORIN_NOT_A_CIPHER_TEXT, Decides);
  Put(5, 'white space around', '  ' + UnicodeString(Made) + #13#10, '  ' + Made + #13#10,
    KORIN_OK, KORIN_OK);
  Put(6, 'two cipher texts', UnicodeString(Made) + #10 + UnicodeString(Made), Made + #10 + Made,
    KORIN_NOT_A_CIPHER_TEXT, Decides);
  for I := Low(Cases) to High(Cases) do
    for Lenient in [False, True] do
    begin
      AsText := Outcome(DecryptText);
      AsBytes := Outcome(DecryptBytes);
      if not Lenient then
        AssertEquals(Cases[I].Name + ': strict', Cases[I].StrictCode, AsText.Code)
      else if Cases[I].LenientCode <> Decides then
        AssertEquals(Cases[I].Name + ': lenient', Cases[I].LenientCode, AsText.Code);
      AssertEquals(Cases[I].Name + ': as its bytes', AsBytes.Code, AsText.Code);
      AssertEquals(Cases[I].Name + ': reason as its bytes', AsBytes.Reason, AsText.Reason);
      AssertEquals(Cases[I].Name + ': compare', AsText.Code, Outcome(MatchesText).Code);
    end;
  I := 1;
  Lenient := False;
  AssertEquals('decrypt: ' + KorinMessage('decrypt', KORIN_NOT_A_CIPHER_TEXT) +
    ': character 11 (byte 0xc2) is not a hexadecimal digit (102)', Outcome(DecryptText).Message);
end;

{ TCodePageTest }

procedure TCodePageTest.Windows1252TextsInTheirBytes;
type
  Windows1252String = type AnsiString(1252);
var
  Plain: Windows1252String;
begin
  Plain := KorinDecryptText(Cp1252Cipher, Windows1252(Cp1252Key));
  AssertEquals('tagged with the key''s code page', 1252, StringCodePage(Plain));
  AssertBytes('text', Cp1252Plain, Plain);
  AssertBytes('text with a dash', Cp1252DashPlain,
    KorinDecryptText(Cp1252DashCipher, Windows1252(Cp1252DashKey)));
  AssertTrue(KorinMatches(Cp1252DashCipher, Windows1252(Cp1252DashPlain), Windows1252(Cp1252DashKey)));
  AssertBytes('round trip', Cp1252DashPlain, KorinDecryptText(
    KorinEncryptText(Windows1252(Cp1252DashPlain), Windows1252(Cp1252Key)), Windows1252(Cp1252Key)));
end;

procedure TCodePageTest.Windows1252TextsAsUnicode;
var
  Got: TOutcome;
  Cipher: UnicodeString;

  procedure DecryptAsUtf8;
  begin
    KorinDecryptText(UnicodeString(Cp1252Cipher), UTF8Decode(KnownKey));
  end;

begin
  AssertText('text', UTF8Decode(KnownPlain),
    KorinDecryptText(UnicodeString(Cp1252Cipher), UTF8Decode(KnownKey), 1252));
  AssertText('text with a dash', UTF8Decode(Cp1252DashPlainUtf8),
    KorinDecryptText(UnicodeString(Cp1252DashCipher), UTF8Decode('M'#$C3#$BC'ller-Kennwort'), 1252));
  AssertTrue('matches', KorinMatches(UnicodeString(Cp1252DashCipher), UTF8Decode(Cp1252DashPlainUtf8),
    UTF8Decode('M'#$C3#$BC'ller-Kennwort'), 1252));
  { The key is encoded in the code page too: in UTF-8 it is another key. }
  Got := Outcome(DecryptAsUtf8);
  AssertEquals('under UTF-8', KORIN_DECRYPT_CHECKSUM_MISMATCH, Got.Code);
  Cipher := KorinEncryptText(UTF8Decode(Cp1252DashPlainUtf8), UTF8Decode(KnownKey), 1252);
  AssertBytes('encrypted in code page 1252', Cp1252DashPlain,
    KorinDecryptText(RawByteString(Cipher), Windows1252(Cp1252Key)));
end;

procedure TCodePageTest.Utf8IsTheDefault;
var
  Cipher: UnicodeString;
begin
  AssertText('known text', UTF8Decode(KnownPlain),
    KorinDecryptText(UnicodeString(KnownCipher), UTF8Decode(KnownKey)));
  Cipher := KorinEncryptText(UTF8Decode(Cp1252DashPlainUtf8) + WideChar($D83D) + WideChar($DE00),
    UTF8Decode(KnownKey));
  AssertBytes('the bytes are UTF-8', Cp1252DashPlainUtf8 + #$F0#$9F#$98#$80,
    KorinDecryptText(RawByteString(Cipher), KnownKey));
  AssertTrue(KorinMatches(Cipher, UTF8Decode(Cp1252DashPlainUtf8) + WideChar($D83D) + WideChar($DE00),
    UTF8Decode(KnownKey)));
end;

procedure TCodePageTest.CharactersTheCodePageLacksAreRefused;
type
  TCase = record
    Name: string;
    Plain, Key: UnicodeString;
    CodePage: TSystemCodePage;
  end;
var
  Cases: array[0..5] of TCase;
  I: Integer;
  Got: TOutcome;

  procedure Encrypt;
  begin
    KorinEncryptText(Cases[I].Plain, Cases[I].Key, Cases[I].CodePage);
  end;

  procedure Matches;
  begin
    KorinMatches(UnicodeString(KnownCipher), Cases[I].Plain, Cases[I].Key, Cases[I].CodePage);
  end;

  procedure EncryptFile;
  begin
    KorinEncryptFile('/nonexistent/in', '/nonexistent/out', Cases[I].Key, Cases[I].CodePage);
  end;

  procedure Decrypt;
  begin
    KorinDecryptText(UnicodeString(KnownCipher), Cases[I].Key, Cases[I].CodePage);
  end;

begin
  Cases[0].Name := 'lone high surrogate in the text';
  Cases[0].Plain := 'a' + WideChar($D83D);
  Cases[0].Key := Key;
  Cases[0].CodePage := CP_UTF8;
  Cases[1].Name := 'lone surrogate in the key';
  Cases[1].Plain := 'text';
  Cases[1].Key := 'kkkk' + WideChar($D800);
  Cases[1].CodePage := CP_UTF8;
  Cases[2].Name := 'low surrogate first';
  Cases[2].Plain := WideChar($DE00) + WideChar($D83D);
  Cases[2].Key := Key;
  Cases[2].CodePage := CP_UTF8;
  Cases[3].Name := 'not in Windows-1252';
  Cases[3].Plain := 'Stra' + WideChar($015D) + 'e';
  Cases[3].Key := Key;
  Cases[3].CodePage := 1252;
  Cases[4].Name := 'en dash not in ISO-8859-1';
  Cases[4].Plain := 'text';
  Cases[4].Key := 'key ' + WideChar($2013) + ' key';
  Cases[4].CodePage := 28591;
  Cases[5].Name := 'a control character Windows-1252 gives no byte';
  Cases[5].Plain := 'x' + WideChar($0090);
  Cases[5].Key := Key;
  Cases[5].CodePage := 1252;
  for I := Low(Cases) to High(Cases) do
  begin
    Got := Outcome(Encrypt);
    AssertEquals(Cases[I].Name, 'EEncodingError', Got.ErrorClass);
    AssertEquals(Cases[I].Name + ': compare', 'EEncodingError', Outcome(Matches).ErrorClass);
    if Cases[I].Key <> Key then
    begin
      AssertEquals(Cases[I].Name + ': file', 'EEncodingError', Outcome(EncryptFile).ErrorClass);
      AssertEquals(Cases[I].Name + ': decrypt', 'EEncodingError', Outcome(Decrypt).ErrorClass);
      AssertEquals(Cases[I].Name + ': the message holds no key', 0, Pos('kkkk', Got.Message));
    end;
  end;
end;

procedure TCodePageTest.BytesTheCodePageLacksAreRefused;
type
  TCase = record
    Plain: RawByteString;
    CodePage: TSystemCodePage;
    At: Integer;  { the byte the message names }
  end;
const
  Cases: array[0..8] of TCase = (
    (Plain: 'a'#$FF'b'; CodePage: CP_UTF8; At: 2),
    (Plain: 'a'#$C3; CodePage: CP_UTF8; At: 2),
    (Plain: #$ED#$A0#$80; CodePage: CP_UTF8; At: 1),
    (Plain: 'ab'#$80'c'; CodePage: CP_UTF8; At: 3),
    (Plain: 'a'#$C0#$80; CodePage: CP_UTF8; At: 2),
    (Plain: #$E0#$9F#$BF'a'; CodePage: CP_UTF8; At: 1),
    (Plain: #$C3#$A4#$F4#$90#$80#$80; CodePage: CP_UTF8; At: 3),
    (Plain: 'abc'#$F0#$9F#$98; CodePage: CP_UTF8; At: 4),
    (Plain: 'x'#$81; CodePage: 1252; At: 2));
var
  I: Integer;
  Cipher: UnicodeString;
  Got: TOutcome;

  procedure Decrypt;
  begin
    KorinDecryptText(Cipher, UnicodeString(Key), Cases[I].CodePage);
  end;

begin
  for I := Low(Cases) to High(Cases) do
  begin
    Cipher := UnicodeString(KorinEncryptText(Cases[I].Plain, Key));
    Got := Outcome(Decrypt);
    AssertEquals(Hex(Cases[I].Plain), 'EEncodingError', Got.ErrorClass);
    AssertTrue(Hex(Cases[I].Plain) + ': ' + Got.Message, Pos(Format('(byte %d)', [Cases[I].At]), Got.Message) > 0);
  end;
  AssertText('ISO-8859-1 holds every byte', WideChar($81) + WideChar($FF),
    KorinDecryptText(UnicodeString(KorinEncryptText(#$81#$FF, Key)), UnicodeString(Key), 28591));
end;

procedure TCodePageTest.OtherCodePagesThroughTheRtl;
const
  { "Parol'" in Cyrillic, in Windows-1251. }
  Cp1251Word = #$CF#$E0#$F0#$EE#$EB#$FC;
var
  Word: UnicodeString;
  Cipher: RawByteString;
  Got: TOutcome;

  procedure EncryptUmlaut;
  begin
    KorinEncryptText(Word + WideChar($00FC), UnicodeString(Key), 1251);
  end;

{$IFNDEF MSWINDOWS}
  procedure DecryptLacking;
  begin
    { $98 is the one byte Windows-1251 leaves without a character. }
    KorinDecryptText(UnicodeString(KorinEncryptText('x'#$98, Key)), UnicodeString(Key), 1251);
  end;
{$ENDIF}

begin
  Word := WideChar($041F) + WideChar($0430) + WideChar($0440) + WideChar($043E) + WideChar($043B) +
    WideChar($044C);
  Cipher := RawByteString(KorinEncryptText(Word, Word + Word, 1251));
  AssertBytes('in Windows-1251', Cp1251Word, KorinDecryptText(Cipher, Cp1251Word + Cp1251Word));
  AssertText('back', Word, KorinDecryptText(UnicodeString(Cipher), Word + Word, 1251));
  Got := Outcome(EncryptUmlaut);
  AssertEquals('u-umlaut is not in Windows-1251', 'EEncodingError', Got.ErrorClass);
{$IFDEF MSWINDOWS}
  { Windows' own table of the code page gives $98 the control character
    U+0098 and takes it back, so the RTL, which converts through it, holds
    it a text of Windows-1251. }
  AssertText('$98 as U+0098', 'x' + WideChar($0098), KorinDecryptText(UnicodeString(KorinEncryptText('x'#$98, Key)),
    UnicodeString(Key), 1251));
{$ELSE}
  AssertEquals('EEncodingError', Outcome(DecryptLacking).ErrorClass);
{$ENDIF}
end;

{ TSizeTest }

procedure TSizeTest.SizesDoNotOverflow;
begin
  AssertEquals(High(LongInt), KorinCipherTextSize(KORIN_MAX_PLAIN_LENGTH));
  AssertEquals(Int64(2147483649), KorinCipherTextSize(1073741821));
  AssertEquals(Int64(4294967303), KorinCipherTextSize(High(LongWord) div 2 + 1));
  AssertEquals(Int64(1073741822), KorinPlainTextSize(High(LongInt)));
end;

procedure TSizeTest.TooLongATextIsRefused;
var
  Plain: RawByteString;
  Got: TOutcome;

  procedure Encrypt;
  begin
    KorinEncryptText(Plain, Key);
  end;

begin
  { Its pages are never written, so it takes address space, not memory. }
{$IFDEF CPU32}
  { A 32-bit process has 2 GiB of address space, shared with the program, its
    libraries and heap: a text one byte over the limit may find no room.
    Then the refusal cannot be reached (no caller can hold such a text), and
    it is the allocation that fails; where it finds room, the unit must
    still refuse it. }
  try
    SetLength(Plain, KORIN_MAX_PLAIN_LENGTH + 1);
  except
    on EOutOfMemory do
    begin
      AssertEquals('no room in 32 bits', 0, Length(Plain));
      Exit;
    end;
  end;
{$ELSE}
  SetLength(Plain, KORIN_MAX_PLAIN_LENGTH + 1);
{$ENDIF}
  Got := Outcome(Encrypt);
  Plain := '';
  AssertEquals(Got.Message, 'EArgumentOutOfRangeException', Got.ErrorClass);
  AssertTrue(Got.Message, Pos('2147483649', Got.Message) > 0);
end;

{ TOutputTest }

{$IFDEF MSWINDOWS}
const
  PIPE_UNLIMITED_INSTANCES = 255;
  FILE_ALL_ACCESS = $1F01FF;
  FILE_GENERIC_READ = $120089;
  { The attributes a file operation keeps or sets; archive left out, which
    Wine gives every file. }
  KeptAttributes = FILE_ATTRIBUTE_READONLY or FILE_ATTRIBUTE_HIDDEN or FILE_ATTRIBUTE_SYSTEM;

{ Path's read-only, hidden and system attributes. }
function FileMode(const Path: string): TMode;
begin
  Result := GetFileAttributesW(PWideChar(Wide(Path)));
  if Result = INVALID_FILE_ATTRIBUTES then
    raise Exception.CreateFmt('%s is missing', [Path]);
  Result := Result and KeptAttributes;
end;

function AttributeNames(Attributes: TMode): string;
begin
  Result := '';
  if Attributes and FILE_ATTRIBUTE_READONLY <> 0 then
    Result := Result + ' read-only';
  if Attributes and FILE_ATTRIBUTE_HIDDEN <> 0 then
    Result := Result + ' hidden';
  if Attributes and FILE_ATTRIBUTE_SYSTEM <> 0 then
    Result := Result + ' system';
  Result := Trim(Result);
  if Result = '' then
    Result := 'none';
end;

procedure TOutputTest.SetUp;
begin
  inherited SetUp;
  WriteBytes(FFolder + 'plain.bin', #0#1'binary'#$FF#13#10);
  KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'plain.enc', Key);
end;

{ Checks that the folder holds the files Expected (names in order, spaces
  between), so no temporary file either, hidden ones included. }
procedure TOutputTest.AssertNames(const Expected: string);
var
  Found: TUnicodeSearchRec;
  Names: TStringList;
begin
  Names := TStringList.Create;
  try
    Names.Sorted := True;
    AssertEquals('folder opens', 0, FindFirst(Wide(FFolder) + '*', faAnyFile, Found));
    repeat
      if (Found.Name <> '.') and (Found.Name <> '..') then
        Names.Add(string(UTF8Encode(Found.Name)));
    until FindNext(Found) <> 0;
    FindClose(Found);
    Names.Delimiter := ' ';
    AssertEquals('files in the folder', Expected, Names.DelimitedText);
  finally
    Names.Free;
  end;
end;

procedure TOutputTest.AssertMode(const Name, Path: string; Expected: TMode);
begin
  AssertEquals(Name, AttributeNames(Expected), AttributeNames(FileMode(Path)));
end;
{$ELSE}
function FileMode(const Path: string): TMode;
var
  Info: Stat;
begin
  if fpLStat(Path, Info) <> 0 then
    raise Exception.CreateFmt('%s is missing', [Path]);
  Result := Info.st_mode and &7777;
end;

procedure TOutputTest.SetUp;
begin
  inherited SetUp;
  FUmask := fpUmask(&022);
  WriteBytes(FFolder + 'plain.bin', #0#1'binary'#$FF#13#10);
  KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'plain.enc', Key);
end;

procedure TOutputTest.TearDown;
begin
  fpUmask(FUmask);
  inherited TearDown;
end;

{ Checks that the folder holds the files Expected (names in order, spaces
  between), so no temporary file either. }
procedure TOutputTest.AssertNames(const Expected: string);
var
  Folder: PDir;
  Entry: PDirent;
  Names: TStringList;
  Name: string;
begin
  Names := TStringList.Create;
  try
    Names.Sorted := True;
    Folder := fpOpenDir(FFolder);
    AssertTrue('folder opens', Folder <> nil);
    repeat
      Entry := fpReadDir(Folder^);
      if Entry <> nil then
      begin
        Name := PAnsiChar(@Entry^.d_name[0]);
        if (Name <> '.') and (Name <> '..') then
          Names.Add(Name);
      end;
    until Entry = nil;
    fpCloseDir(Folder^);
    Names.Delimiter := ' ';
    AssertEquals('files in the folder', Expected, Names.DelimitedText);
  finally
    Names.Free;
  end;
end;

procedure TOutputTest.AssertMode(const Name, Path: string; Expected: TMode);
begin
  AssertEquals(Name, OctStr(Expected, 4), OctStr(FileMode(Path), 4));
end;
{$ENDIF}

procedure TOutputTest.FailuresLeaveTheOutputAsItWas;
type
  TCase = record
    Name, Input, Key: string;
    Decrypt: Boolean;
    Code: LongInt;
  end;
const
  Cases: array[0..4] of TCase = (
    (Name: 'wrong key'; Input: 'plain.enc'; Key: WrongKey; Decrypt: True; Code: -6),
    (Name: 'short key, decrypt'; Input: 'plain.enc'; Key: 'four'; Decrypt: True; Code: -3),
    (Name: 'short key, encrypt'; Input: 'plain.bin'; Key: 'four'; Decrypt: False; Code: -3),
    (Name: 'missing input'; Input: 'absent'; Key: Key; Decrypt: True; Code: -1),
    (Name: 'not a cipher-text file'; Input: 'plain.bin'; Key: Key; Decrypt: True; Code: -6));
var
  I: Integer;
  Existing: Boolean;
  Got: TOutcome;

  procedure Run;
  begin
    if Cases[I].Decrypt then
      KorinDecryptFile(FFolder + Cases[I].Input, FFolder + 'out', Cases[I].Key)
    else
      KorinEncryptFile(FFolder + Cases[I].Input, FFolder + 'out', Cases[I].Key);
  end;

begin
  for Existing in [False, True] do
    for I := Low(Cases) to High(Cases) do
    begin
      if Existing then
        WriteBytes(FFolder + 'out', 'old content');
      Got := Outcome(Run);
      AssertEquals(Cases[I].Name, Cases[I].Code, Got.Code);
      if Existing then
      begin
        AssertEquals(Cases[I].Name + ': output as it was', 'old content', ReadBytes(FFolder + 'out'));
        AssertNames('out plain.bin plain.enc');
        DeleteFile(FFolder + 'out');
      end
      else
        AssertNames('plain.bin plain.enc');
    end;
end;

{$IFDEF MSWINDOWS}
const
  { S-1-1-0. }
  Everyone: array[0..11] of Byte = (1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0);

{ Gives Path an access list of the user alone, or of the user and Everyone
  reading. }
procedure SetAccessList(const Path: string; EveryoneReads: Boolean);
var
  Token: THandle;
  User: array[0..255] of Byte;
  List: array[0..1023] of Byte;
  Descriptor: SECURITY_DESCRIPTOR;
  Needed: DWORD;
  Done: Boolean;
begin
  Needed := 0;
  Done := OpenProcessToken(GetCurrentProcess, TOKEN_QUERY, @Token);
  if Done then
  begin
    Done := GetTokenInformation(Token, TokenUser, @User[0], SizeOf(User), @Needed);
    CloseHandle(Token);
  end;
  Done := Done and InitializeAcl(@List[0], SizeOf(List), ACL_REVISION) and
    AddAccessAllowedAce(@List[0], ACL_REVISION, FILE_ALL_ACCESS, PTOKENUSER(@User[0])^.User.Sid) and
    (not EveryoneReads or AddAccessAllowedAce(@List[0], ACL_REVISION, FILE_GENERIC_READ, @Everyone[0])) and
    InitializeSecurityDescriptor(@Descriptor, SECURITY_DESCRIPTOR_REVISION) and
    SetSecurityDescriptorDacl(@Descriptor, True, @List[0], False) and
    SetFileSecurityW(PWideChar(Wide(Path)), DACL_SECURITY_INFORMATION, @Descriptor);
  if not Done then
    raise Exception.CreateFmt('%s: access list not set (%d)', [Path, GetLastError]);
end;

{ Whether the access list of Path lets Everyone in. }
function EveryoneMayOpen(const Path: string): Boolean;
var
  Descriptor: array of Byte;
  Needed: DWORD;
  Present, Defaulted: BOOL;
  List: PACL;
  Entry: Pointer;
  I: Integer;
begin
  Needed := 0;
  GetFileSecurityW(PWideChar(Wide(Path)), DACL_SECURITY_INFORMATION, nil, 0, @Needed);
  if Needed = 0 then
    raise Exception.CreateFmt('%s: no security descriptor (%d)', [Path, GetLastError]);
  SetLength(Descriptor, Needed);
  List := nil;
  Entry := nil;
  if not GetFileSecurityW(PWideChar(Wide(Path)), DACL_SECURITY_INFORMATION, @Descriptor[0], Needed,
    @Needed) or not GetSecurityDescriptorDacl(@Descriptor[0], @Present, List, @Defaulted) then
    raise Exception.CreateFmt('%s: security descriptor unreadable (%d)', [Path, GetLastError]);
  { No list at all lets everyone in. }
  Result := not Present or (List = nil);
  if not Result then
    for I := 0 to List^.AceCount - 1 do
      if GetAce(List, I, Entry) and (PACE_HEADER(Entry)^.AceType = ACCESS_ALLOWED_ACE_TYPE) and
        EqualSid(@PACCESS_ALLOWED_ACE(Entry)^.SidStart, @Everyone[0]) then
        Result := True;
end;

{ A new output is a plain file of its own name, neither hidden (as the file
  it was written to before its rename) nor read-only; a decrypted one gets
  an access list of its user alone, where a new cipher text takes its
  folder's: the counterpart of modes 0600 and 0666 less the umask. (Wine
  keeps an access list as the file's mode: its user's alone is 0600.) }
procedure TOutputTest.NewOutputsGetTheirOwnAttributes;
begin
  KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'new.enc', Key);
  AssertMode('cipher text', FFolder + 'new.enc', 0);
  KorinDecryptFile(FFolder + 'new.enc', FFolder + 'new.bin', Key);
  AssertMode('decrypted', FFolder + 'new.bin', 0);
  AssertFalse('decrypted: Everyone may not open it', EveryoneMayOpen(FFolder + 'new.bin'));
  AssertEquals(#0#1'binary'#$FF#13#10, ReadBytes(FFolder + 'new.bin'));
  AssertNames('new.bin new.enc plain.bin plain.enc');
end;

{ A replaced output keeps its hidden and system attributes. }
procedure TOutputTest.ReplacedOutputsKeepTheirAttributes;
const
  Cases: array[0..3] of TMode = (0, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM,
    FILE_ATTRIBUTE_HIDDEN or FILE_ATTRIBUTE_SYSTEM);
var
  I: Integer;
  Decrypt: Boolean;
begin
  for Decrypt in [False, True] do
    for I := Low(Cases) to High(Cases) do
    begin
      WriteBytes(FFolder + 'out', 'old content');
      AssertTrue('attributes set', SetFileAttributesW(PWideChar(Wide(FFolder + 'out')),
        Cases[I] or FILE_ATTRIBUTE_ARCHIVE));
      AssertMode('before', FFolder + 'out', Cases[I]);
      if Decrypt then
      begin
        KorinDecryptFile(FFolder + 'plain.enc', FFolder + 'out', Key);
        AssertEquals(#0#1'binary'#$FF#13#10, ReadBytes(FFolder + 'out'));
      end
      else
      begin
        KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'out', Key);
        AssertEquals(#1'binary'#$FF#13#10, KorinDecryptText(ReadBytes(FFolder + 'out'), Key));
      end;
      AssertMode(AttributeNames(Cases[I]), FFolder + 'out', Cases[I]);
      AssertNames('out plain.bin plain.enc');
      SetFileAttributesW(PWideChar(Wide(FFolder + 'out')), FILE_ATTRIBUTE_NORMAL);
    end;
end;

{ A replaced output keeps its access list, the counterpart of the caller's
  mode: one of the user alone stays so for a new cipher text, which would
  take its folder's, and one that lets Everyone read stays so for a
  decrypted text, which would get the user's alone. }
procedure TOutputTest.ReplacedOutputsKeepTheirAccessList;
var
  Decrypt: Boolean;
begin
  for Decrypt in [False, True] do
  begin
    WriteBytes(FFolder + 'out', 'old content');
    SetAccessList(FFolder + 'out', Decrypt);
    AssertEquals('before', Decrypt, EveryoneMayOpen(FFolder + 'out'));
    if Decrypt then
      KorinDecryptFile(FFolder + 'plain.enc', FFolder + 'out', Key)
    else
      KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'out', Key);
    AssertEquals('Everyone may read it', Decrypt, EveryoneMayOpen(FFolder + 'out'));
    AssertNames('out plain.bin plain.enc');
  end;
end;

{ A read-only output is the user's word that it stays: refused with
  ERROR_ACCESS_DENIED and left as it was, where a POSIX system replaces a
  read-only file of the caller's in a folder the caller may write. }
procedure TOutputTest.ReadOnlyOutputsAreRefused;
var
  Decrypt: Boolean;
  Got: TOutcome;

  procedure Run;
  begin
    if Decrypt then
      KorinDecryptFile(FFolder + 'plain.enc', FFolder + 'out', Key)
    else
      KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'out', Key);
  end;

begin
  WriteBytes(FFolder + 'out', 'old content');
  AssertTrue(SetFileAttributesW(PWideChar(Wide(FFolder + 'out')), FILE_ATTRIBUTE_READONLY));
  for Decrypt in [False, True] do
  begin
    Got := Outcome(Run);
    AssertEquals('EKorinFileError', Got.ErrorClass);
    AssertEquals(KORIN_FILE_OUTPUT_FAILED, Got.Code);
    AssertEquals('ERROR_ACCESS_DENIED', ERROR_ACCESS_DENIED, Got.OSErrorCode);
    AssertTrue(Got.Message, Pos('it is read-only', Got.Message) > 0);
    AssertEquals('old content', ReadBytes(FFolder + 'out'));
    AssertMode('still read-only', FFolder + 'out', FILE_ATTRIBUTE_READONLY);
  end;
  SetFileAttributesW(PWideChar(Wide(FFolder + 'out')), FILE_ATTRIBUTE_NORMAL);
  AssertNames('out plain.bin plain.enc');
end;
{$ELSE}
procedure TOutputTest.NewOutputsGetTheirOwnMode;
begin
  KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'new.enc', Key);
  AssertMode('cipher text under umask 022', FFolder + 'new.enc', &644);
  KorinDecryptFile(FFolder + 'new.enc', FFolder + 'new.bin', Key);
  AssertMode('decrypted', FFolder + 'new.bin', &600);
  AssertEquals(#0#1'binary'#$FF#13#10, ReadBytes(FFolder + 'new.bin'));
  fpUmask(&027);
  KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'other.enc', Key);
  AssertMode('cipher text under umask 027', FFolder + 'other.enc', &640);
  AssertNames('new.bin new.enc other.enc plain.bin plain.enc');
end;

procedure TOutputTest.ReplacedOutputsKeepTheCallersMode;
type
  TCase = record
    Before, After: TMode;
  end;
const
  Cases: array[0..3] of TCase = (
    (Before: &640; After: &640),
    (Before: &604; After: &604),
    (Before: &4755; After: &755),
    (Before: &3777; After: &777));
var
  I: Integer;
  Decrypt: Boolean;
begin
  for Decrypt in [False, True] do
    for I := Low(Cases) to High(Cases) do
    begin
      WriteBytes(FFolder + 'out', 'old content');
      AssertEquals('chmod', 0, fpChmod(FFolder + 'out', Cases[I].Before));
      if Decrypt then
      begin
        KorinDecryptFile(FFolder + 'plain.enc', FFolder + 'out', Key);
        AssertEquals(#0#1'binary'#$FF#13#10, ReadBytes(FFolder + 'out'));
      end
      else
      begin
        KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'out', Key);
        { The text of a cipher text leaves out its zero bytes. }
        AssertEquals(#1'binary'#$FF#13#10, KorinDecryptText(ReadBytes(FFolder + 'out'), Key));
      end;
      AssertMode(OctStr(Cases[I].Before, 4), FFolder + 'out', Cases[I].After);
      AssertNames('out plain.bin plain.enc');
    end;
end;

procedure TOutputTest.OthersOutputsGoBackToTheirOwner;
var
  Info: Stat;
  Name: string;
begin
  if fpGetEUid <> 0 then
  begin
    Ignore('giving a file to another user needs root');
    Exit;
  end;
  WriteBytes(FFolder + 'theirs.bin', 'old content');
  WriteBytes(FFolder + 'theirs.enc', 'old content');
  AssertEquals(0, fpChown(FFolder + 'theirs.bin', 65534, 65534));
  AssertEquals(0, fpChown(FFolder + 'theirs.enc', 65534, 65534));
  AssertEquals(0, fpChmod(FFolder + 'theirs.bin', &6777));
  AssertEquals(0, fpChmod(FFolder + 'theirs.enc', &6777));
  KorinDecryptFile(FFolder + 'plain.enc', FFolder + 'theirs.bin', Key);
  KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'theirs.enc', Key);
  { Their file lends none of its permissions: it gets a new file's. }
  AssertMode('decrypted', FFolder + 'theirs.bin', &600);
  AssertMode('cipher text', FFolder + 'theirs.enc', &644);
  for Name in ['theirs.bin', 'theirs.enc'] do
  begin
    AssertEquals(0, fpStat(FFolder + Name, Info));
    AssertEquals(Name + ': owner', 65534, Info.st_uid);
    AssertEquals(Name + ': group', 65534, Info.st_gid);
  end;
  AssertEquals(#0#1'binary'#$FF#13#10, ReadBytes(FFolder + 'theirs.bin'));
end;

{$ENDIF}

procedure TOutputTest.TheInputIsNeverItsOutput;
var
  Before: RawByteString;
  Got: TOutcome;

  procedure Itself;
  begin
    KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'plain.bin', Key);
  end;

  procedure ThroughALink;
  begin
    KorinDecryptFile(FFolder + 'plain.enc', FFolder + 'link', Key);
  end;

{$IFDEF MSWINDOWS}
  procedure InOtherCase;
  begin
    KorinDecryptFile(FFolder + 'plain.enc', FFolder + 'PLAIN.ENC', Key);
  end;
{$ENDIF}

begin
  Before := ReadBytes(FFolder + 'plain.enc');
{$IFDEF MSWINDOWS}
  { Windows: a symbolic link needs a privilege a user seldom holds; the
    input's other names are a hard link and its name in other case. }
  AssertTrue('hard link', CreateHardLinkW(PWideChar(Wide(FFolder + 'link')), PWideChar(Wide(FFolder + 'plain.enc')),
    nil));
  Got := Outcome(InOtherCase);
  AssertEquals('in other case', KORIN_FILE_OUTPUT_FAILED, Got.Code);
  AssertTrue(Got.Message, Pos('is the input file itself', Got.Message) > 0);
{$ELSE}
  AssertEquals(0, fpSymlink(PAnsiChar(AnsiString(FFolder + 'plain.enc')), PAnsiChar(AnsiString(FFolder + 'link'))));
{$ENDIF}
  Got := Outcome(Itself);
  AssertEquals('same path', KORIN_FILE_OUTPUT_FAILED, Got.Code);
  Got := Outcome(ThroughALink);
  AssertEquals('through a link', KORIN_FILE_OUTPUT_FAILED, Got.Code);
  AssertEquals('no system error', 'EKorinError', Got.ErrorClass);
  AssertEquals(Format('decrypt_file: the output ''%s'' is the input file itself; nothing was written (-2)',
    [FFolder + 'link']), Got.Message);
  AssertEquals(#0#1'binary'#$FF#13#10, ReadBytes(FFolder + 'plain.bin'));
  AssertTrue('input untouched', Before = ReadBytes(FFolder + 'plain.enc'));
  AssertNames('link plain.bin plain.enc');
end;

{$IFDEF MSWINDOWS}
{ Windows has no FIFOs: the devices are NUL and named pipes. A pipe with
  instances to spare for the looks the library takes at the output before
  it opens the one it writes to. }
procedure TOutputTest.DevicesAreWrittenDirectly;
var
  Name: UnicodeString;
  Pipes: array[0..2] of THandle;
  Buffer: array[0..4095] of AnsiChar;
  Count: DWORD;
  I: Integer;
  Sent: RawByteString;

  function Drained: RawByteString;
  var
    Available: DWORD;
    I: Integer;
  begin
    Result := '';
    for I := Low(Pipes) to High(Pipes) do
      while PeekNamedPipe(Pipes[I], nil, 0, nil, @Available, nil) and (Available > 0) and
        ReadFile(Pipes[I], Buffer, SizeOf(Buffer), Count, nil) and (Count > 0) do
        Result := Result + Copy(Buffer, 0, Count);
  end;

begin
  KorinEncryptFile(FFolder + 'plain.bin', 'NUL', Key);
  KorinDecryptFile(FFolder + 'plain.enc', 'NUL', Key);
  AssertNames('plain.bin plain.enc');
  Name := UnicodeString(Format('\\.\pipe\korin_pascal_%d_%d', [GetProcessID, Random(1000000)]));
  for I := Low(Pipes) to High(Pipes) do
  begin
    Pipes[I] := CreateNamedPipeW(PWideChar(Name), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE or PIPE_READMODE_BYTE,
      PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nil);
    AssertTrue('pipe made', Pipes[I] <> INVALID_HANDLE_VALUE);
  end;
  try
    KorinEncryptFile(FFolder + 'plain.bin', RawByteString(UTF8Encode(Name)), Key);
    Sent := Drained;
    AssertTrue('cipher text sent', Sent <> '');
    AssertEquals(#1'binary'#$FF#13#10, KorinDecryptText(Sent, Key));
  finally
    for I := Low(Pipes) to High(Pipes) do
      CloseHandle(Pipes[I]);
  end;
  AssertNames('plain.bin plain.enc');
end;
{$ELSE}
procedure TOutputTest.DevicesAreWrittenDirectly;
var
  Reader: cint;
  Info: Stat;
  Buffer: array[0..4095] of AnsiChar;
  Count: TSsize;
  Sent: RawByteString;
begin
  { Held open for reading and writing here, the FIFO never blocks the library,
    and what it sends stays in the pipe for the test to read. }
  AssertEquals(0, fpMkFifo(FFolder + 'fifo', &600));
  Reader := fpOpen(FFolder + 'fifo', O_RDWR or O_NONBLOCK);
  AssertTrue('FIFO opens', Reader >= 0);
  try
    KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'fifo', Key);
    Count := fpRead(Reader, Buffer, SizeOf(Buffer));
    AssertTrue('cipher text sent', Count > 0);
    SetString(Sent, PAnsiChar(@Buffer[0]), Count);
    AssertEquals(#1'binary'#$FF#13#10, KorinDecryptText(Sent, Key));
    KorinDecryptFile(FFolder + 'plain.enc', FFolder + 'fifo', Key);
    Count := fpRead(Reader, Buffer, SizeOf(Buffer));
    SetString(Sent, PAnsiChar(@Buffer[0]), Count);
    AssertEquals(#0#1'binary'#$FF#13#10, Sent);
  finally
    fpClose(Reader);
  end;
  AssertEquals(0, fpStat(FFolder + 'fifo', Info));
  AssertTrue('still a FIFO', fpS_ISFIFO(Info.st_mode));
  AssertNames('fifo plain.bin plain.enc');
end;

{$ENDIF}

const
{$IFDEF MSWINDOWS}
  { The system's numbers of the faults below: Windows' (GetLastError). A
    file where a folder should be is a path not found there. }
  FaultMissingFile = ERROR_FILE_NOT_FOUND;
  FaultFolder = ERROR_DIRECTORY;
  FaultMissingFolder = ERROR_PATH_NOT_FOUND;
  FaultFileAsFolder = ERROR_PATH_NOT_FOUND;
{$ELSE}
  FaultMissingFile = ESysENOENT;
  FaultFolder = ESysEISDIR;
  FaultMissingFolder = ESysENOENT;
  FaultFileAsFolder = ESysENOTDIR;
{$ENDIF}

{ The system's words for Fault as the library gives them: on Windows
  without the closing full stop of the system's sentence. }
function SystemWords(Fault: LongInt): string;
begin
  Result := SysErrorMessage(Fault);
{$IFDEF MSWINDOWS}
  Result := TrimRight(Result);
  if (Result <> '') and (Result[Length(Result)] = '.') then
    SetLength(Result, Length(Result) - 1);
{$ENDIF}
end;

procedure TOutputTest.SystemFaultsNameTheFile;
type
  TCase = record
    Name, Input, Output: string;
    Decrypt: Boolean;
    Code: LongInt;
    Fault: LongInt;
    Words, Culprit: string;
  end;
const
  Cases: array[0..5] of TCase = (
    (Name: 'missing input'; Input: 'absent.enc'; Output: 'out'; Decrypt: True; Code: -1;
      Fault: FaultMissingFile; Words: 'cannot read the input'; Culprit: 'absent.enc'),
    (Name: 'missing input, encrypt'; Input: 'absent'; Output: 'out'; Decrypt: False; Code: -1;
      Fault: FaultMissingFile; Words: 'cannot read the input'; Culprit: 'absent'),
    (Name: 'folder as input'; Input: 'folder'; Output: 'out'; Decrypt: True; Code: -1;
      Fault: FaultFolder; Words: 'cannot read the input'; Culprit: 'folder'),
    (Name: 'folder as output'; Input: 'plain.enc'; Output: 'folder'; Decrypt: True; Code: -2;
      Fault: FaultFolder; Words: 'cannot write the output'; Culprit: 'folder'),
    (Name: 'output in a missing folder'; Input: 'plain.bin'; Output: 'absent/out'; Decrypt: False;
      Code: -2; Fault: FaultMissingFolder; Words: 'cannot write the output'; Culprit: 'absent/out'),
    (Name: 'output under a file'; Input: 'plain.enc'; Output: 'plain.bin/out'; Decrypt: True;
      Code: -2; Fault: FaultFileAsFolder; Words: 'cannot write the output'; Culprit: 'plain.bin/out'));
var
  I: Integer;
  Got: TOutcome;
  Operation: string;

  procedure Run;
  begin
    if Cases[I].Decrypt then
      KorinDecryptFile(FFolder + Cases[I].Input, FFolder + Cases[I].Output, Key)
    else
      KorinEncryptFile(FFolder + Cases[I].Input, FFolder + Cases[I].Output, Key);
  end;

begin
  AssertTrue(CreateDir(FFolder + 'folder'));
  for I := Low(Cases) to High(Cases) do
  begin
    Got := Outcome(Run);
    AssertEquals(Cases[I].Name, 'EKorinFileError', Got.ErrorClass);
    AssertEquals(Cases[I].Name + ': code', Cases[I].Code, Got.Code);
    AssertEquals(Cases[I].Name + ': file', FFolder + Cases[I].Culprit, Got.FileName);
    AssertEquals(Cases[I].Name + ': errno', Cases[I].Fault, Got.OSErrorCode);
    if Cases[I].Decrypt then
      Operation := 'decrypt_file'
    else
      Operation := 'encrypt_file';
    { The library's words, with the file's name. }
    AssertEquals(Cases[I].Name + ': message', Format('%s: %s (%d)', [Operation, Got.Reason, Cases[I].Code]),
      Got.Message);
    AssertEquals(Cases[I].Name + ': what happened', Format('%s ''%s''', [Cases[I].Words,
      FFolder + Cases[I].Culprit]), Copy(Got.Reason, 1, Length(Cases[I].Words) + Length(FFolder + Cases[I].Culprit) + 3));
  end;
  I := 0;
  AssertEquals('the system''s words', Format('decrypt_file: cannot read the input ''%s'': %s (-1)',
    [FFolder + 'absent.enc', SystemWords(FaultMissingFile)]), Outcome(Run).Message);
  RemoveDir(FFolder + 'folder');
  AssertNames('plain.bin plain.enc');
end;

procedure TOutputTest.NulInAPathIsAPathFault;
var
  Got: TOutcome;

  procedure InInput;
  begin
    KorinDecryptFile(FFolder + 'plain.enc'#0'x', FFolder + 'out', Key);
  end;

  procedure InOutput;
  begin
    KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'out'#0'x', Key);
  end;

  procedure InKey;
  begin
    KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'out', Key + #0'x');
  end;

begin
  Got := Outcome(InInput);
  AssertEquals('decrypt_file: ' + KorinMessage('decrypt_file', KORIN_NUL_IN_PATH) + ' (101)',
    Got.Message);
  AssertEquals(KORIN_NUL_IN_PATH, Outcome(InOutput).Code);
  AssertEquals('key', KORIN_EMBEDDED_NUL, Outcome(InKey).Code);
  AssertNames('plain.bin plain.enc');
end;

{ Path tagged as UTF-8, which it is: the unit passes it on as it is, to
  Windows as UTF-8 and elsewhere as its bytes. }
function Utf8Name(const Path: RawByteString): RawByteString;
begin
  Result := Path;
  SetCodePage(Result, CP_UTF8, False);
end;

procedure TOutputTest.NonAsciiPathsGoAsTheirBytes;
const
  { "Gruesse" with its umlaut and sharp s, and a check mark, in UTF-8. }
  Folder = 'Gr'#$C3#$BC#$C3#$9F'e '#$E2#$9C#$93'/';
var
  Got: TOutcome;

  procedure Missing;
  begin
    KorinDecryptFile(Utf8Name(FFolder + Folder + #$C3#$A9'.enc'), FFolder + 'out', Key);
  end;

begin
  AssertTrue(CreateDir(Utf8Name(FFolder + Folder)));
  KorinEncryptFile(FFolder + 'plain.bin', Utf8Name(FFolder + Folder + 'd'#$C3#$A9'j'#$C3#$A0'.enc'), Key);
  KorinDecryptFile(Utf8Name(FFolder + Folder + 'd'#$C3#$A9'j'#$C3#$A0'.enc'), Utf8Name(FFolder + Folder + #$E2#$9C#$93),
    Key);
  AssertEquals(#0#1'binary'#$FF#13#10, ReadBytes(FFolder + Folder + #$E2#$9C#$93));
{$IFDEF MSWINDOWS}
  { Windows: a path in another code page is converted, so "deja" with its
    accents in Windows-1252 names the same file as in UTF-8. }
  KorinEncryptFile(FFolder + 'plain.bin', Utf8Name(FFolder + 'd'#$C3#$A9'j'#$C3#$A0'.enc'), Key);
  KorinDecryptFile(Windows1252(FFolder + 'd'#$E9'j'#$E0'.enc'), FFolder + 'out', Key);
  AssertEquals(#0#1'binary'#$FF#13#10, ReadBytes(FFolder + 'out'));
{$ENDIF}
  Got := Outcome(Missing);
  AssertEquals(KORIN_FILE_INPUT_FAILED, Got.Code);
  AssertEquals(FaultMissingFile, Got.OSErrorCode);
  AssertBytes('file', FFolder + Folder + #$C3#$A9'.enc', Got.FileName);
{$IFDEF MSWINDOWS}
  { The library's message is UTF-8, given as a string of the program's code
    page: what that lacks (the check mark) as the RTL writes it, the rest
    as it is. }
  AssertTrue('message names it: ' + Got.Message, Pos(string(Wide(FFolder + Folder + #$C3#$A9'.enc')), Got.Message) > 0);
{$ELSE}
  AssertTrue('message names it: ' + Got.Message, Pos(FFolder + Folder + #$C3#$A9'.enc', Got.Message) > 0);
{$ENDIF}
end;

{$IFDEF MSWINDOWS}
procedure Link(const Existing, Name: string);
begin
  TAssert.AssertTrue('hard link ' + Name, CreateHardLinkW(PWideChar(Wide(Name)), PWideChar(Wide(Existing)), nil));
end;
{$ELSE}
procedure Link(const Existing, Name: string);
begin
  TAssert.AssertEquals('hard link ' + Name, 0, fpLink(Existing, Name));
end;
{$ENDIF}

procedure TOutputTest.HardLinkedOutputsNeedForce;
var
  Got: TOutcome;

  procedure Replace;
  begin
    KorinDecryptFile(FFolder + 'plain.enc', FFolder + 'out', Key);
  end;

begin
  WriteBytes(FFolder + 'out', 'old content');
  Link(FFolder + 'out', FFolder + 'other');
  Got := Outcome(Replace);
  AssertEquals(KORIN_FILE_OUTPUT_FAILED, Got.Code);
{$IFDEF MSWINDOWS}
  { Windows has no error number for it: the library says it without one. }
  AssertEquals('no system error', 'EKorinError', Got.ErrorClass);
  AssertTrue(Got.Message, Pos('has 2 hard links', Got.Message) > 0);
{$ELSE}
  AssertEquals('EKorinFileError', Got.ErrorClass);
  AssertEquals(ESysEMLINK, Got.OSErrorCode);
  AssertEquals(FFolder + 'out', Got.FileName);
{$ENDIF}
  AssertEquals('old content', ReadBytes(FFolder + 'out'));
  KorinDecryptFile(FFolder + 'plain.enc', FFolder + 'out', Key, True);
  AssertEquals(#0#1'binary'#$FF#13#10, ReadBytes(FFolder + 'out'));
  AssertEquals('the other name keeps the old content', 'old content', ReadBytes(FFolder + 'other'));
  Link(FFolder + 'out', FFolder + 'third');
  KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'out', UnicodeString(Key), CP_UTF8, True);
  AssertEquals(#1'binary'#$FF#13#10, KorinDecryptText(ReadBytes(FFolder + 'out'), Key));
  AssertNames('other out plain.bin plain.enc third');
end;

{ TLibraryTest }

procedure TLibraryTest.FindsTheLibraryWhereTheUnitSays;
const
{$IFDEF MSWINDOWS}
  Missing = 'C:\nonexistent\korin_encrypt_safe.dll';
{$ELSE}
  Missing = '/nonexistent/libkorin_encrypt_safe.so.1';
{$ENDIF}
  Refused = 'EKorinLibraryError: cannot open korin_encrypt_safe ''%s''';
var
  Tool, Output: string;

  { Runs the cipher tool on an empty cipher text with this environment less
    the variables Unset, with Extra added; its exit status and output. }
  function Run(const Unset, Extra: array of string; out Output: string): Integer;
  var
    Child: TProcess;
    I, J: Integer;
    Keep: Boolean;
    Text: TStringList;
  begin
    Child := TProcess.Create(nil);
    Text := TStringList.Create;
    try
      Child.Executable := Tool;
      Child.Parameters.Add('decrypt-code');
      Child.Parameters.Add('2020');  { two spaces: an empty cipher text }
      Child.Parameters.Add('a key of some length');
      Child.Parameters.Add('strict');
      for I := 1 to GetEnvironmentVariableCount do  { numbered from 1 }
      begin
        Keep := True;
        for J := Low(Unset) to High(Unset) do
          { Windows' names ignore case. }
          if Pos({$IFDEF MSWINDOWS}UpperCase{$ENDIF}(Unset[J] + '='),
            {$IFDEF MSWINDOWS}UpperCase{$ENDIF}(GetEnvironmentString(I))) = 1 then
            Keep := False;
        if Keep then
          Child.Environment.Add(GetEnvironmentString(I));
      end;
      for J := Low(Extra) to High(Extra) do
        Child.Environment.Add(Extra[J]);
      { In the tool's folder: Windows' loader looks in the current folder
        too. }
      Child.CurrentDirectory := ExtractFilePath(Tool);
      Child.Options := [poUsePipes, poStderrToOutPut, poWaitOnExit];
      Child.Execute;
      Text.LoadFromStream(Child.Output);
      Output := Trim(Text.Text);
      Result := Child.ExitStatus;
    finally
      Text.Free;
      Child.Free;
    end;
  end;

  procedure Copy(const Source, Target: string);
  begin
    WriteBytes(Target, ReadBytes(Source));
  end;

{$IFDEF MSWINDOWS}
var
  SystemFolder: array[0..MAX_PATH] of WideChar;
begin
  Tool := ExtractFilePath(ParamStr(0)) + 'cipher_tool.exe';
  AssertEquals('the one the variable names', 0, Run([], [], Output));
  AssertEquals('result -2', Output);
  AssertEquals('a missing one named', 1, Run(['KORIN_ENCRYPT_SAFE_LIBRARY'],
    ['KORIN_ENCRYPT_SAFE_LIBRARY=' + Missing], Output));
  AssertTrue(Output, Pos(Format(Refused, [Missing]), Output) = 1);
  { Windows: the loader binds korin_encrypt.dll from the program's folder
    first, so a copy of the tool beside a copy of it, with no PATH but the
    system's folders, finds korin_encrypt_safe only beside it. }
  Copy(Tool, FFolder + 'cipher_tool.exe');
  Copy(GetEnvironmentVariable('KORIN_ENCRYPT_LIBRARY'), FFolder + 'korin_encrypt.dll');
  Tool := FFolder + 'cipher_tool.exe';
  AssertTrue(GetSystemDirectoryW(SystemFolder, Length(SystemFolder)) > 0);
  AssertEquals('none beside it, none on the system''s path', 1,
    Run(['KORIN_ENCRYPT_SAFE_LIBRARY', 'PATH'], ['PATH=' + string(UnicodeString(SystemFolder))], Output));
  AssertTrue(Output, Pos(Format(Refused, ['korin_encrypt_safe.dll']), Output) = 1);
  Copy(GetEnvironmentVariable('KORIN_ENCRYPT_SAFE_LIBRARY'), FFolder + 'korin_encrypt_safe.dll');
  AssertEquals('the one beside korin_encrypt', 0,
    Run(['KORIN_ENCRYPT_SAFE_LIBRARY', 'PATH'], ['PATH=' + string(UnicodeString(SystemFolder))], Output));
  AssertEquals('result -2', Output);
end;
{$ELSE}
begin
  Tool := ExtractFilePath(ParamStr(0)) + 'cipher_tool';
  AssertEquals('the one the variable names', 0, Run([], [], Output));
  AssertEquals('result -2', Output);
  AssertEquals('a missing one named', 1, Run(['KORIN_ENCRYPT_SAFE_LIBRARY'],
    ['KORIN_ENCRYPT_SAFE_LIBRARY=' + Missing], Output));
  AssertTrue(Output, Pos(Format(Refused, [Missing]), Output) = 1);
  { A korin_encrypt of its own, preloaded without a library path, so that
    only the unit's looking beside it can find korin_encrypt_safe. }
  Copy(GetEnvironmentVariable('KORIN_ENCRYPT_LIBRARY'), FFolder + 'libkorin_encrypt.so.1');
  AssertEquals('none beside it, none on the system''s path', 1,
    Run(['KORIN_ENCRYPT_SAFE_LIBRARY', 'LD_LIBRARY_PATH'], ['LD_PRELOAD=' + FFolder + 'libkorin_encrypt.so.1'],
    Output));
  AssertTrue(Output, Pos(Format(Refused, ['libkorin_encrypt_safe.so.1']), Output) = 1);
  Copy(GetEnvironmentVariable('KORIN_ENCRYPT_SAFE_LIBRARY'), FFolder + 'libkorin_encrypt_safe.so.1');
  AssertEquals('the one beside korin_encrypt', 0,
    Run(['KORIN_ENCRYPT_SAFE_LIBRARY', 'LD_LIBRARY_PATH'], ['LD_PRELOAD=' + FFolder + 'libkorin_encrypt.so.1'],
    Output));
  AssertEquals('result -2', Output);
end;
{$ENDIF}

var
  Runner: TTestRunner;
begin
  Randomize;
  RegisterTests([TTextTest, TCipherCheckTest, TCodePageTest, TSizeTest, TFailureTest, TFileTest,
    TOutputTest, TLibraryTest]);
  DefaultFormat := fPlain;
  DefaultRunAllTests := True;
  Runner := TTestRunner.Create(nil);
  try
    Runner.Initialize;
    Runner.Run;
  finally
    Runner.Free;
  end;
end.
