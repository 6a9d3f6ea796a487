CREATE PROCEDURE [dbo].[usp_R065_Cupons]
    @ListaLojas VARCHAR(4000),
    @DataInicial DATE,
    @DataFinal DATE,
    @ExibirLoja BIT = 0,
    @ExibirDataCaixa BIT = 0,
    @ExibirPeriodo BIT = 0,
    @ExibirNumeroCaixa BIT = 0,
    @FiltrarECF BIT = 0,
    @FiltrarPED BIT = 0,
    @FiltrarCNFM BIT = 0,
    @FiltrarNFe BIT = 0,
    @FiltrarNFeSemProtocolo BIT = 0,
    @FiltrarNFCe BIT = 0,
    @FiltrarAssinadas BIT = 0,
    @FiltrarSAT BIT = 0,
    @UsarDataOperaco INT = 0,
    @FiltrarInutilizadas BIT = 0
AS
BEGIN
    -- Relatorio 65: the model-65 coupons of a period, store by store.
    -- @ExibirLoja, @ExibirDataCaixa, @ExibirPeriodo and @ExibirNumeroCaixa are accepted and not used.
    -- @UsarDataOperaco chooses the date that selects the sales: 0 [Data Caixa], 1 [Data Operação],
    -- any other value [Data Movimento].
    SET ANSI_NULLS ON;
    SET QUOTED_IDENTIFIER ON;
    SET NOCOUNT ON;
    SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED;

    IF @ListaLojas IS NULL OR @DataInicial IS NULL OR @DataFinal IS NULL
    BEGIN
        RAISERROR(N'Um dos parâmetros de indicação obrigatória não foi recebido pela rotina. Procedimento abortado.', 16, 1);
        RETURN;
    END
    IF @DataInicial > @DataFinal
    BEGIN
        RAISERROR(N'O intervalo de datas recebido pela rotina não é válido. Procedimento abortado.', 16, 1);
        RETURN;
    END

    -- The period runs from the first day at midnight up to, and not including, the midnight
    -- that follows the last day, so that the last day's final second is wholly in it.
    DECLARE @Inicio DATETIME = CAST(@DataInicial AS DATETIME);
    DECLARE @FimExclusivo DATETIME = DATEADD(DAY, 1, CAST(@DataFinal AS DATETIME));

    -- Stores: every store for an empty list, else the numbers of the list.
    CREATE TABLE #TmpLojas (Loja INT NOT NULL PRIMARY KEY);
    IF LTRIM(RTRIM(@ListaLojas)) = ''
        INSERT INTO #TmpLojas (Loja)
        SELECT DISTINCT [Código Loja] FROM [Lojas] WHERE [Código Loja] IS NOT NULL;
    ELSE
    BEGIN
        ;WITH Partes AS (
            SELECT CAST(NULL AS VARCHAR(4000)) AS Item,
                   CAST(LTRIM(RTRIM(@ListaLojas)) + ',' AS VARCHAR(4000)) AS Resto
            UNION ALL
            SELECT CAST(LTRIM(RTRIM(LEFT(Resto, CHARINDEX(',', Resto) - 1))) AS VARCHAR(4000)),
                   CAST(STUFF(Resto, 1, CHARINDEX(',', Resto), '') AS VARCHAR(4000))
            FROM Partes
            WHERE Resto <> ''
        )
        INSERT INTO #TmpLojas (Loja)
        SELECT DISTINCT CAST(Item AS INT) FROM Partes WHERE Item IS NOT NULL AND Item <> ''
        OPTION (MAXRECURSION 0);
    END

    -- Payment lines of the period, one row per coupon.
    SELECT C.Loja,
           CASE @UsarDataOperaco WHEN 0 THEN C.[Data Caixa] WHEN 1 THEN C.[Data Operação] ELSE C.[Data Movimento] END
               AS DataCaixaOperacao,
           C.Período, C.[Nº Caixa], C.[Nº Cupom], C.COO, C.[Ordem Nota Fiscal], C.[Serie Nota Fiscal],
           C.[Subserie Nota Fiscal], C.[Crédito Pendura], C.ChaveVenda, C.ChaveVenda AS ChaveVendaOuGuidNFE,
           C.GuidNfe, C.SAT, C.ChaveCFe, C.GuidVenda, C.[Data Operação], C.[Nº Fechamento],
           SUM(ROUND(C.[Valor Total], 2, 1) - ROUND(C.[Valor Maior], 2, 1) + ISNULL(ROUND(CA.Saida, 2, 1), 0)) AS ValorTotal
    INTO #TmpCaixa
    FROM [Caixa] C
    INNER JOIN #TmpLojas L ON L.Loja = C.Loja
    LEFT JOIN [Conta Corrente Assinada] CA
        ON CA.[Nº Cupom] = C.[Nº Cupom] AND CA.Loja = C.Loja AND CA.ChaveVenda = C.ChaveVenda AND CA.Deletado = 0
    WHERE CASE @UsarDataOperaco WHEN 0 THEN C.[Data Caixa] WHEN 1 THEN C.[Data Operação] ELSE C.[Data Movimento] END >= @Inicio
      AND CASE @UsarDataOperaco WHEN 0 THEN C.[Data Caixa] WHEN 1 THEN C.[Data Operação] ELSE C.[Data Movimento] END < @FimExclusivo
      AND C.Sangria = 0 AND C.Repique = 0 AND C.Setor <> N'CRÉDITO' AND C.[Crédito Pendura] <> 1 AND C.Sinal <> 1
    GROUP BY C.Loja,
             CASE @UsarDataOperaco WHEN 0 THEN C.[Data Caixa] WHEN 1 THEN C.[Data Operação] ELSE C.[Data Movimento] END,
             C.Período, C.[Nº Caixa], C.[Nº Cupom], C.COO, C.[Ordem Nota Fiscal], C.[Serie Nota Fiscal],
             C.[Subserie Nota Fiscal], C.[Crédito Pendura], C.ChaveVenda, C.GuidNfe, C.SAT, C.ChaveCFe, C.GuidVenda,
             C.[Data Operação], C.[Nº Fechamento];

    -- Product lines of those coupons, compositions left out.
    SELECT DISTINCT P.Loja,
           CASE @UsarDataOperaco WHEN 0 THEN P.[Data Caixa] WHEN 1 THEN P.[Data Operação] ELSE P.[Data Movimento] END
               AS DataCaixaOperacao,
           P.[Nº Caixa], P.Período, P.[Nº Cupom], P.[Nº Fechamento], P.SAT, P.NFCe, P.[CPF ou CNPJ Consumidor], P.[Nº NFD]
    INTO #TmpProduto
    FROM [Produto] P
    INNER JOIN #TmpCaixa T
        ON T.Loja = P.Loja
       AND T.DataCaixaOperacao = CASE @UsarDataOperaco WHEN 0 THEN P.[Data Caixa] WHEN 1 THEN P.[Data Operação] ELSE P.[Data Movimento] END
       AND T.[Nº Caixa] = P.[Nº Caixa] AND T.Período = P.Período AND T.[Nº Cupom] = P.[Nº Cupom]
       AND T.[Nº Fechamento] = P.[Nº Fechamento]
    WHERE P.Composição = 0;

    CREATE CLUSTERED INDEX IX_TmpCaixa ON #TmpCaixa (Loja, DataCaixaOperacao, [Nº Caixa], Período, [Nº Cupom], [Nº Fechamento]);
    CREATE INDEX IX_TmpCaixa_Chave ON #TmpCaixa (Loja, ChaveVendaOuGuidNFE);
    CREATE CLUSTERED INDEX IX_TmpProduto ON #TmpProduto (Loja, DataCaixaOperacao, [Nº Caixa], Período, [Nº Cupom], [Nº Fechamento]);

    -- Fiscal headers of those sales, closed and still open registers alike.
    SELECT DISTINCT E.ChaveVenda, E.ChaveVenda AS ChaveVendaOuGuidNFE, E.[Nº Loja] AS Loja, E.GuidNfe, E.chave_nfe,
           E.Protocolo_NFe, E.StatusNFCe, E.MotivoRejeicaoNFCe, E.NFCe, E.COO AS NumeroNFCe, E.ProtocoloSefaz,
           E.Num_Serie_NF, E.PED, E.[NF-e], E.[Total Documento], E.NUMEROCUPOM
    INTO #TmpECFLOG
    FROM (
        SELECT ChaveVenda, [Nº Loja], GuidNfe, chave_nfe, Protocolo_NFe, StatusNFCe, MotivoRejeicaoNFCe, NFCe, COO,
               ProtocoloSefaz, Num_Serie_NF, PED, [NF-e], [Total Documento], NUMEROCUPOM, TipoNota
        FROM [ECF LOG]
        UNION
        SELECT ChaveVenda, [Nº Loja], GuidNfe, chave_nfe, Protocolo_NFe, StatusNFCe, MotivoRejeicaoNFCe, NFCe, COO,
               ProtocoloSefaz, Num_Serie_NF, PED, [NF-e], [Total Documento], NUMEROCUPOM, TipoNota
        FROM [ECF LOG LOCAL]
    ) E
    WHERE (E.TipoNota IS NULL OR E.TipoNota <> 6)
      AND EXISTS (SELECT 1 FROM #TmpCaixa T WHERE T.Loja = E.[Nº Loja] AND T.ChaveVendaOuGuidNFE = E.ChaveVenda);

    CREATE CLUSTERED INDEX IX_TmpECFLOG ON #TmpECFLOG (ChaveVendaOuGuidNFE);

    CREATE TABLE #TmpFinal (
        Loja INT, DataCaixaOperacao DATETIME, [Período] SMALLINT, [Nº Caixa] SMALLINT, NumeroCupom INT, COO FLOAT,
        OrdemNotaFiscal NVARCHAR(200), SerieNotaFiscal NVARCHAR(200), SubSerieNotaFiscal NVARCHAR(200), CreditoPendura BIT,
        NumeroNFD NVARCHAR(500), CPFouCNPJ NVARCHAR(500), ValorTotal MONEY, NumeroSerieNotaFiscal NVARCHAR(40),
        PROTOCOLO NVARCHAR(100), CHAVE NVARCHAR(100), StatusNFCe NVARCHAR(100), MotivoRejeicaoNFCe VARCHAR(500),
        NFCe BIT, NumNFCe NVARCHAR(40), SAT BIT, ChaveCFe VARCHAR(50), ChaveVenda VARCHAR(50));

    -- Sale rows: every coupon whose fiscal header carries a document total.
    SELECT DISTINCT T.Loja, T.DataCaixaOperacao, T.Período, T.[Nº Caixa], T.[Nº Cupom] AS NumeroCupom, T.COO,
           T.[Ordem Nota Fiscal] AS OrdemNotaFiscal, T.[Serie Nota Fiscal] AS SerieNotaFiscal,
           T.[Subserie Nota Fiscal] AS SubSerieNotaFiscal, T.[Crédito Pendura] AS CreditoPendura,
           (SELECT TOP 1 P.[Nº NFD] FROM #TmpProduto P
             WHERE P.Loja = T.Loja AND P.DataCaixaOperacao = T.DataCaixaOperacao AND P.[Nº Caixa] = T.[Nº Caixa]
               AND P.Período = T.Período AND P.[Nº Cupom] = T.[Nº Cupom]
               AND ISNULL(P.SAT, 0) = 0 AND ISNULL(P.NFCe, 0) = 0) AS NumeroNFD,
           ISNULL((SELECT TOP 1 P.[CPF ou CNPJ Consumidor] FROM #TmpProduto P
             WHERE P.Loja = T.Loja AND P.DataCaixaOperacao = T.DataCaixaOperacao AND P.[Nº Caixa] = T.[Nº Caixa]
               AND P.Período = T.Período AND P.[Nº Cupom] = T.[Nº Cupom] AND P.[Nº Fechamento] = T.[Nº Fechamento]), '')
               AS CPFouCNPJ,
           E.[Total Documento] AS ValorTotal,
           E.Num_Serie_NF AS NumeroSerieNotaFiscal,
           CASE WHEN E.NFCe = 1 THEN E.ProtocoloSefaz ELSE E.Protocolo_NFe END AS PROTOCOLO,
           CASE WHEN ISNULL(T.SAT, 0) = 1 THEN '' ELSE E.chave_nfe END AS CHAVE,
           CASE E.StatusNFCe WHEN 1 THEN 'EMISSAO NORMAL AUTORIZADA' WHEN 2 THEN 'CONTINGENCIA PENDENTE'
                WHEN 3 THEN 'CONTINGENCIA AUTORIZADA' WHEN 4 THEN 'CONTINGENCIA REJEITADA' ELSE '' END AS StatusNFCe,
           E.MotivoRejeicaoNFCe,
           ISNULL(E.NFCe, 0) AS NFCe,
           CASE WHEN E.NFCe = 1 THEN CAST(CAST(E.NumeroNFCe AS BIGINT) AS NVARCHAR(40)) ELSE '' END AS NumNFCe,
           ISNULL(T.SAT, 0) AS SAT,
           T.ChaveCFe, T.ChaveVenda,
           E.PED, E.[NF-e] AS NFe
    INTO #TmpVendas
    FROM #TmpCaixa T
    INNER JOIN #TmpECFLOG E ON E.ChaveVendaOuGuidNFE = T.ChaveVendaOuGuidNFE AND E.Loja = T.Loja
    WHERE E.[Total Documento] IS NOT NULL;

    -- The filters that are on keep a row that matches any of them; with none on every row stays.
    DECLARE @Filtro NVARCHAR(MAX) = N'';
    IF @FiltrarECF = 1
        SET @Filtro = @Filtro + N' OR (ISNULL(COO, 0) <> 0 AND ISNULL(SAT, 0) = 0 AND ISNULL(NFCe, 0) = 0)';
    IF @FiltrarPED = 1
        SET @Filtro = @Filtro + N' OR (ISNULL(PED, 0) = 1 AND ISNULL(NFe, 0) = 0)';
    IF @FiltrarCNFM = 1
        SET @Filtro = @Filtro + N' OR (ISNULL(OrdemNotaFiscal, N'''') <> N'''')';
    IF @FiltrarNFe = 1
        SET @Filtro = @Filtro + N' OR (ISNULL(CHAVE, N'''') <> N'''' AND ISNULL(NFCe, 0) = 0)';
    IF @FiltrarNFeSemProtocolo = 1
        SET @Filtro = @Filtro + N' OR (ISNULL(PROTOCOLO, N'''') <> N'''' AND ISNULL(NFCe, 0) = 0)';
    IF @FiltrarNFCe = 1
        SET @Filtro = @Filtro + N' OR (ISNULL(NFCe, 0) = 1)';
    IF @FiltrarAssinadas = 1
        SET @Filtro = @Filtro + N' OR (ISNULL(CreditoPendura, 0) = 1)';
    IF @FiltrarSAT = 1
        SET @Filtro = @Filtro + N' OR (ISNULL(SAT, 0) = 1)';

    DECLARE @Sql NVARCHAR(MAX) = N'INSERT INTO #TmpFinal (Loja, DataCaixaOperacao, [Período], [Nº Caixa], NumeroCupom, COO,
        OrdemNotaFiscal, SerieNotaFiscal, SubSerieNotaFiscal, CreditoPendura, NumeroNFD, CPFouCNPJ, ValorTotal,
        NumeroSerieNotaFiscal, PROTOCOLO, CHAVE, StatusNFCe, MotivoRejeicaoNFCe, NFCe, NumNFCe, SAT, ChaveCFe, ChaveVenda)
    SELECT Loja, DataCaixaOperacao, Período, [Nº Caixa], NumeroCupom, COO,
        OrdemNotaFiscal, SerieNotaFiscal, SubSerieNotaFiscal, CreditoPendura, NumeroNFD, CPFouCNPJ, ValorTotal,
        NumeroSerieNotaFiscal, PROTOCOLO, CHAVE, StatusNFCe, MotivoRejeicaoNFCe, NFCe, NumNFCe, SAT, ChaveCFe, ChaveVenda
    FROM #TmpVendas
    WHERE 0=0';
    IF @Filtro <> N''
        SET @Sql = @Sql + N' AND (' + STUFF(@Filtro, 1, 4, N'') + N')';
    SET @Sql = @Sql + N' OPTION (RECOMPILE)';
    EXEC sp_executesql @Sql;

    -- Notes cancelled in contingency, where the database keeps them.
    IF OBJECT_ID('dbo.NotasCanceladasContingencia') IS NOT NULL
    BEGIN
        INSERT INTO #TmpFinal (Loja, DataCaixaOperacao, [Período], [Nº Caixa], NumeroCupom, COO,
            OrdemNotaFiscal, SerieNotaFiscal, SubSerieNotaFiscal, CreditoPendura, NumeroNFD, CPFouCNPJ, ValorTotal,
            NumeroSerieNotaFiscal, PROTOCOLO, CHAVE, StatusNFCe, MotivoRejeicaoNFCe, NFCe, NumNFCe, SAT, ChaveCFe, ChaveVenda)
        SELECT NC.CodigoLoja, NC.DataRecibo, 0, NC.NumeroCaixa, 0, NULL,
               '', '', '', 0, NULL, '',
               CASE WHEN NC.Motivo = N'CANCELADA - PRIMEIRA NOTA EM CONTINGÊNCIA' THEN 0 ELSE NC.Valor END,
               NC.SerieNota, NC.NumeroRecibo, NC.ChaveSefaz, NC.Motivo, '', 1, CAST(CAST(NC.NumeroNota AS BIGINT) AS NVARCHAR(40)), 0,
               NULL, NULL
        FROM dbo.NotasCanceladasContingencia NC
        INNER JOIN #TmpLojas L ON L.Loja = NC.CodigoLoja
        WHERE NC.DataRecibo >= @Inicio AND NC.DataRecibo < @FimExclusivo;
    END

    -- Voided number ranges.
    IF @FiltrarInutilizadas = 1
    BEGIN
        INSERT INTO #TmpFinal (Loja, DataCaixaOperacao, [Período], [Nº Caixa], NumeroCupom, COO,
            OrdemNotaFiscal, SerieNotaFiscal, SubSerieNotaFiscal, CreditoPendura, NumeroNFD, CPFouCNPJ, ValorTotal,
            NumeroSerieNotaFiscal, PROTOCOLO, CHAVE, StatusNFCe, MotivoRejeicaoNFCe, NFCe, NumNFCe, SAT, ChaveCFe, ChaveVenda)
        SELECT NI.CodigoLoja, NI.DataRecibo, 0, NI.NumeroCaixa, 0, NULL,
               '', '', '', 0, NULL, '', 0,
               NI.SerieNota, NI.NumeroRecibo, NI.ChaveSefaz, 'INUTILIZADA', NI.Motivo, 1,
               CAST(CAST(NI.NumeroNotaInicial AS BIGINT) AS NVARCHAR(20)) + '-' + CAST(CAST(NI.NumeroNotaFinal AS BIGINT) AS NVARCHAR(20)), 0,
               NULL, NULL
        FROM [NotasInutilizadas] NI
        INNER JOIN #TmpLojas L ON L.Loja = NI.CodigoLoja
        WHERE NI.DataRecibo >= @Inicio AND NI.DataRecibo < @FimExclusivo;
    END

    -- Cancelled accounts, whatever the filters.
    INSERT INTO #TmpFinal (Loja, DataCaixaOperacao, [Período], [Nº Caixa], NumeroCupom, COO,
        OrdemNotaFiscal, SerieNotaFiscal, SubSerieNotaFiscal, CreditoPendura, NumeroNFD, CPFouCNPJ, ValorTotal,
        NumeroSerieNotaFiscal, PROTOCOLO, CHAVE, StatusNFCe, MotivoRejeicaoNFCe, NFCe, NumNFCe, SAT, ChaveCFe, ChaveVenda)
    SELECT CC.Loja, CC.[Data Caixa], CC.Período, CC.[Nº Caixa], CC.[Nº Cupom], NULL,
           '', '', '', 0, NULL, ISNULL(CL.CPF, ''), 0,
           E.Num_Serie_NF, CASE WHEN E.NFCe = 1 THEN E.ProtocoloSefaz ELSE E.Protocolo_NFe END, E.chave_nfe,
           'CANCELADA', E.MotivoRejeicaoNFCe, ISNULL(E.NFCe, 0),
           CASE WHEN E.NFCe = 1 THEN CAST(CAST(E.COO AS BIGINT) AS NVARCHAR(40)) ELSE '' END, ISNULL(E.SAT, 0),
           NULL, CC.ChaveVenda
    FROM [Contas Canceladas] CC
    INNER JOIN #TmpLojas L ON L.Loja = CC.Loja
    LEFT JOIN [Clientes] CL ON CL.[Código Cliente] = CC.[Código Cliente]
    OUTER APPLY (SELECT TOP 1 E0.Num_Serie_NF, E0.NFCe, E0.ProtocoloSefaz, E0.Protocolo_NFe, E0.chave_nfe,
                        E0.MotivoRejeicaoNFCe, E0.COO, E0.SAT
                 FROM [ECF LOG] E0 WHERE E0.ChaveVenda = CC.ChaveVenda AND E0.[Nº Loja] = CC.Loja) E
    WHERE CC.[Data Caixa] >= @Inicio AND CC.[Data Caixa] < @FimExclusivo AND CC.Motivo <> 'REABERTURA DE CONTA';

    -- Fiscal headers without payment, with the NF-e filter.
    IF @FiltrarNFe = 1
    BEGIN
        INSERT INTO #TmpFinal (Loja, DataCaixaOperacao, [Período], [Nº Caixa], NumeroCupom, COO,
            OrdemNotaFiscal, SerieNotaFiscal, SubSerieNotaFiscal, CreditoPendura, NumeroNFD, CPFouCNPJ, ValorTotal,
            NumeroSerieNotaFiscal, PROTOCOLO, CHAVE, StatusNFCe, MotivoRejeicaoNFCe, NFCe, NumNFCe, SAT, ChaveCFe, ChaveVenda)
        SELECT E.[Nº Loja], E.[Data movimento], 0, E.[Nº Caixa], E.Num_Cupom, NULL,
               '', E.Num_Serie_NF, '', 0, NULL, E.[CPF/CNPJ], E.[Total Documento],
               E.Num_Serie_NF, CASE WHEN E.NFCe = 1 THEN E.ProtocoloSefaz ELSE E.Protocolo_NFe END, E.chave_nfe,
               CAST(E.StatusNFCe AS NVARCHAR(100)), '', ISNULL(E.NFCe, 0),
               CAST(CAST(E.COO AS BIGINT) AS NVARCHAR(40)), ISNULL(E.SAT, 0),
               NULL, NULL
        FROM [ECF LOG] E
        INNER JOIN #TmpLojas L ON L.Loja = E.[Nº Loja]
        WHERE E.[Data movimento] >= @Inicio AND E.[Data movimento] < @FimExclusivo AND E.CANCELADO = 'N'
          AND NOT EXISTS (
              SELECT 1 FROM [Caixa] C
              WHERE C.Loja = E.[Nº Loja] AND C.ChaveVenda = E.ChaveVenda
                AND CASE @UsarDataOperaco WHEN 0 THEN C.[Data Caixa] WHEN 1 THEN C.[Data Operação] ELSE C.[Data Movimento] END >= @Inicio
                AND CASE @UsarDataOperaco WHEN 0 THEN C.[Data Caixa] WHEN 1 THEN C.[Data Operação] ELSE C.[Data Movimento] END < @FimExclusivo
                AND C.Sangria = 0 AND C.Repique = 0 AND C.Setor <> N'CRÉDITO' AND C.[Crédito Pendura] <> 1 AND C.Sinal <> 1);
    END

    SELECT Loja, DataCaixaOperacao, [Período], [Nº Caixa], NumeroCupom, COO, OrdemNotaFiscal, SerieNotaFiscal,
           SubSerieNotaFiscal, CreditoPendura, NumeroNFD, CPFouCNPJ, ValorTotal, NumeroSerieNotaFiscal, PROTOCOLO, CHAVE,
           StatusNFCe, MotivoRejeicaoNFCe, NFCe, NumNFCe, SAT, ChaveCFe, ChaveVenda
    FROM #TmpFinal;
END
