{ Encrypts or decrypts one text through the Pascal unit, for the check that
  every binding reads the others' cipher texts:
    cipher_tool encrypt PLAIN KEY   prints the cipher text
    cipher_tool decrypt CIPHER KEY  prints the plain text
  and, for the check that the unit states the header's facts,
    cipher_tool facts               prints its codes and sizes }
program cipher_tool;

{$MODE DELPHI}

uses
  SysUtils, korin_encrypt;

procedure PrintFacts;
var
  N: Integer;
begin
  WriteLn('OK ', KORIN_OK);
  WriteLn('ENCRYPT_KEY_TOO_SHORT ', KORIN_ENCRYPT_KEY_TOO_SHORT);
  WriteLn('ENCRYPT_PLAIN_EMPTY ', KORIN_ENCRYPT_PLAIN_EMPTY);
  WriteLn('DECRYPT_KEY_TOO_SHORT ', KORIN_DECRYPT_KEY_TOO_SHORT);
  WriteLn('DECRYPT_CIPHER_EMPTY ', KORIN_DECRYPT_CIPHER_EMPTY);
  WriteLn('DECRYPT_CHECKSUM_MISMATCH ', KORIN_DECRYPT_CHECKSUM_MISMATCH);
  WriteLn('COMPARE_DIFFERENT ', KORIN_COMPARE_DIFFERENT);
  WriteLn('FILE_INPUT_FAILED ', KORIN_FILE_INPUT_FAILED);
  WriteLn('FILE_OUTPUT_FAILED ', KORIN_FILE_OUTPUT_FAILED);
  WriteLn('FILE_KEY_TOO_SHORT ', KORIN_FILE_KEY_TOO_SHORT);
  WriteLn('FILE_CHECKSUM_MISMATCH ', KORIN_FILE_CHECKSUM_MISMATCH);
  WriteLn('EMBEDDED_NUL ', KORIN_EMBEDDED_NUL);
  WriteLn('NUL_IN_PATH ', KORIN_NUL_IN_PATH);
  WriteLn('NOT_A_CIPHER_TEXT ', KORIN_NOT_A_CIPHER_TEXT);
  WriteLn('MIN_KEY_LENGTH ', KORIN_MIN_KEY_LENGTH);
  WriteLn('RESULT_TEXT_SIZE ', KORIN_RESULT_TEXT_SIZE);
  WriteLn('VERSION_TEXT_SIZE ', KORIN_VERSION_TEXT_SIZE);
  Write('CIPHER_TEXT_SIZE');
  for N := 0 to 300 do
    Write(' ', KorinCipherTextSize(N));
  WriteLn;
  Write('PLAIN_TEXT_SIZE');
  for N := 0 to 300 do
    Write(' ', KorinPlainTextSize(N));
  WriteLn;
end;

begin
  try
    if (ParamCount = 1) and (ParamStr(1) = 'facts') then
      PrintFacts
    else if (ParamCount = 3) and (ParamStr(1) = 'encrypt') then
      WriteLn(KorinEncryptText(ParamStr(2), ParamStr(3)))
    else if (ParamCount = 3) and (ParamStr(1) = 'decrypt') then
      WriteLn(KorinDecryptText(ParamStr(2), ParamStr(3)))
    else
    begin
      WriteLn(ErrOutput, 'usage: cipher_tool encrypt|decrypt TEXT KEY | facts');
      ExitCode := 2;
    end;
  except
    on Error: EKorinError do
    begin
      WriteLn(ErrOutput, Error.Message);
      ExitCode := 1;
    end;
  end;
end.
